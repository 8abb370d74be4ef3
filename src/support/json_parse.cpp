#include "support/json_parse.hpp"

#include <cmath>
#include <vector>

namespace velmorant {
namespace {

// Builds the tree from nlohmann's SAX events so that depth and number rules are checked as the text is read.
class TreeBuilder {
 public:
  using number_integer_t = JsonValue::number_integer_t;
  using number_unsigned_t = JsonValue::number_unsigned_t;
  using number_float_t = JsonValue::number_float_t;
  using string_t = JsonValue::string_t;
  using binary_t = JsonValue::binary_t;

  bool null() { return add(JsonValue(nullptr)); }
  bool boolean(bool value) { return add(JsonValue(value)); }
  bool number_integer(number_integer_t value) {
    // Only "-0" reaches here with a non-negative value: it has no fraction, so it is the integer 0.
    if (value >= 0) return add(JsonValue(static_cast<number_unsigned_t>(value)));
    return add(JsonValue(value));
  }
  bool number_unsigned(number_unsigned_t value) { return add(JsonValue(value)); }
  bool number_float(number_float_t value, const string_t& /*raw*/) {
    if (!std::isfinite(value)) return fail("number out of range");
    return add(JsonValue(value));
  }
  bool string(string_t& value) { return add(JsonValue(std::move(value))); }
  bool binary(binary_t& /*value*/) { return fail("binary values are not JSON"); }
  bool start_object(std::size_t /*size*/) { return open(JsonValue::object()); }
  bool key(string_t& value) {
    pending_key_ = std::move(value);
    return true;
  }
  bool end_object() { return close(); }
  bool start_array(std::size_t /*size*/) { return open(JsonValue::array()); }
  bool end_array() { return close(); }
  bool parse_error(std::size_t /*position*/, const std::string& /*last_token*/,
                   const nlohmann::detail::exception& error) {
    // A number that overflows a double arrives as out_of_range; it must not become an infinity.
    if (dynamic_cast<const nlohmann::json::out_of_range*>(&error)) return fail("number out of range");
    std::string_view what = error.what();
    // nlohmann prefixes "[json.exception.parse_error.101] "; the bracket says nothing to a reader.
    if (auto end = what.find("] "); what.starts_with("[json.exception") && end != std::string_view::npos) {
      what.remove_prefix(end + 2);
    }
    return fail(std::string(what));
  }

  std::expected<JsonValue, std::string> take() && {
    if (!error_.empty()) return std::unexpected(std::move(error_));
    return std::move(root_);
  }

 private:
  bool fail(std::string message) {
    if (error_.empty()) error_ = std::move(message);
    return false;
  }

  JsonValue* place(JsonValue value) {
    if (stack_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    JsonValue& parent = *stack_.back();
    if (parent.is_array()) {
      parent.push_back(std::move(value));
      return &parent.back();
    }
    JsonValue& slot = parent[pending_key_];
    slot = std::move(value);
    return &slot;
  }

  bool add(JsonValue value) {
    place(std::move(value));
    return true;
  }

  bool open(JsonValue container) {
    if (static_cast<int>(stack_.size()) >= kJsonMaxDepth) return fail("recursion limit exceeded");
    stack_.push_back(place(std::move(container)));
    return true;
  }

  bool close() {
    stack_.pop_back();
    return true;
  }

  JsonValue root_;
  std::vector<JsonValue*> stack_;
  std::string pending_key_;
  std::string error_;
};

std::expected<JsonValue, std::string> run_parser(std::string_view text) {
  TreeBuilder builder;
  try {
    JsonValue::sax_parse(text, &builder, JsonValue::input_format_t::json, /*strict=*/true);
  } catch (const nlohmann::json::out_of_range&) {
    // nlohmann reports a number that overflows a double by throwing rather than through parse_error.
    return std::unexpected(std::string("number out of range"));
  } catch (const std::exception& error) {
    return std::unexpected(std::string(error.what()));
  }
  return std::move(builder).take();
}

// The trailing-text message for a document that is complete up to the NUL at `nul`: the parser's own, from
// the same text with that byte swapped for another control character that is equally out of place there.
std::string trailing_nul_message(std::string_view text, std::size_t nul) {
  std::string swapped(text.substr(0, nul));
  swapped += '\x01';
  auto parsed = run_parser(swapped);
  std::string message = parsed ? std::string("trailing characters after the document") : parsed.error();
  if (auto shown = message.rfind("<U+0001>"); shown != std::string::npos)
    message.replace(shown, 8, "<U+0000>");
  return message;
}

}  // namespace

std::expected<JsonValue, std::string> parse_json(std::string_view text) {
  auto parsed = run_parser(text);
  // nlohmann's lexer takes a NUL byte for the end of the input, so a document followed by a NUL (and
  // anything after it) would pass as complete. A NUL can stand nowhere in JSON text: when the parse got
  // through, it stopped at the first NUL, and what follows is trailing text.
  if (parsed) {
    if (auto nul = text.find('\0'); nul != std::string_view::npos)
      return std::unexpected(trailing_nul_message(text, nul));
  }
  return parsed;
}

}  // namespace velmorant
