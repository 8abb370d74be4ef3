#include "platform/builtin_arguments.hpp"

namespace velmorant {
namespace {

std::unexpected<std::string> must_be(const char* key, const char* what) {
  return std::unexpected(std::string("argument ") + key + " must be " + what);
}

}  // namespace

std::expected<std::string, std::string> string_arg(const JsonValue& args, const char* key) {
  auto it = args.find(key);
  if (it == args.end() || !it->is_string()) return must_be(key, "a string");
  return it->get<std::string>();
}

std::expected<std::string, std::string> file_path_arg(const JsonValue& args, const char* key) {
  auto text = string_arg(args, key);
  if (text && text->find('\0') != std::string::npos)
    return std::unexpected(std::string("the path holds a NUL byte, which no file name can hold"));
  return text;
}

std::expected<std::int64_t, std::string> integer_arg(const JsonValue& args, const char* key) {
  auto it = args.find(key);
  if (it == args.end() || !it->is_number_integer()) return must_be(key, "an integer");
  return it->get<std::int64_t>();
}

std::expected<std::vector<std::uint8_t>, std::string> bytes_arg(const JsonValue& args, const char* key) {
  auto it = args.find(key);
  if (it == args.end() || !it->is_array()) return must_be(key, "an array of bytes");
  std::vector<std::uint8_t> bytes;
  bytes.reserve(it->size());
  for (const JsonValue& item : *it) {
    if (!item.is_number_unsigned() || item.get<std::uint64_t>() > 255)
      return must_be(key, "an array of bytes");
    bytes.push_back(static_cast<std::uint8_t>(item.get<std::uint64_t>()));
  }
  return bytes;
}

std::expected<std::vector<std::string>, std::string> strings_arg(const JsonValue& args, const char* key) {
  auto it = args.find(key);
  if (it == args.end() || !it->is_array()) return must_be(key, "an array of texts");
  std::vector<std::string> texts;
  for (const JsonValue& item : *it) {
    if (!item.is_string()) return must_be(key, "an array of texts");
    texts.push_back(item.get<std::string>());
  }
  return texts;
}

}  // namespace velmorant
