#include "support/json_write.hpp"

#include "support/byte_scan.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace velmorant {
namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

struct ShortestDigits {
  bool negative = false;
  std::string digits;  // significant digits, no leading zero
  int exponent = 0;    // decimal exponent of the first digit
};

ShortestDigits shortest_digits(double value) {
  char buffer[64];
  auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  (void)error;  // 64 bytes always hold a double's shortest scientific form
  std::string_view text(buffer, static_cast<std::size_t>(end - buffer));
  ShortestDigits result;
  if (text.starts_with('-')) {
    result.negative = true;
    text.remove_prefix(1);
  }
  std::size_t e = text.find('e');
  for (char c : text.substr(0, e)) {
    if (c != '.') result.digits.push_back(c);
  }
  std::string_view exponent = text.substr(e + 1);
  if (exponent.starts_with('+')) exponent.remove_prefix(1);
  std::from_chars(exponent.data(), exponent.data() + exponent.size(), result.exponent);
  return result;
}

std::string plain_notation(const ShortestDigits& parts) {
  std::string out = parts.negative ? "-" : "";
  const std::string& digits = parts.digits;
  if (parts.exponent < 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-parts.exponent - 1), '0');
    out += digits;
    return out;
  }
  auto integral_length = static_cast<std::size_t>(parts.exponent) + 1;
  if (digits.size() <= integral_length) {
    out += digits;
    out.append(integral_length - digits.size(), '0');
    out += ".0";
  } else {
    out += digits.substr(0, integral_length);
    out += '.';
    out += digits.substr(integral_length);
  }
  return out;
}

std::string exponent_notation(const ShortestDigits& parts) {
  std::string out = parts.negative ? "-" : "";
  out += parts.digits[0];
  if (parts.digits.size() > 1) {
    out += '.';
    out += parts.digits.substr(1);
  }
  out += parts.exponent < 0 ? "e-" : "e+";
  out += std::to_string(std::abs(parts.exponent));
  return out;
}

std::string zero_text(double value) {
  return std::signbit(value) ? "-0.0" : "0.0";
}

}  // namespace

std::string format_json_float(double value) {
  if (!std::isfinite(value)) return "null";
  if (value == 0.0) return zero_text(value);
  ShortestDigits parts = shortest_digits(value);
  if (parts.exponent >= -5 && parts.exponent <= 15) return plain_notation(parts);
  return exponent_notation(parts);
}

std::string format_plain_float(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  if (value == 0.0) return zero_text(value);
  return plain_notation(shortest_digits(value));
}

namespace {

bool needs_escape(unsigned char byte) {
  return byte < 0x20 || byte == '"' || byte == '\\';
}

void append_escape(std::string& out, char c) {
  switch (c) {
    case '"':
      out += "\\\"";
      break;
    case '\\':
      out += "\\\\";
      break;
    case '\b':
      out += "\\b";
      break;
    case '\t':
      out += "\\t";
      break;
    case '\n':
      out += "\\n";
      break;
    case '\f':
      out += "\\f";
      break;
    case '\r':
      out += "\\r";
      break;
    default: {
      auto byte = static_cast<unsigned char>(c);
      out += "\\u00";
      out.push_back(kHexDigits[byte >> 4]);
      out.push_back(kHexDigits[byte & 0xF]);
    }
  }
}

}  // namespace

// Runs that need no escape are appended whole: snapshot texts run to megabytes.
void append_json_string(std::string& out, std::string_view text) {
  out.push_back('"');
  std::size_t run_begin = 0;
  std::size_t i = 0;
  if constexpr (std::endian::native == std::endian::little) {
    // Skip whole words that hold no byte to escape.
    while (i + 8 <= text.size()) {
      std::uint64_t word = byte_scan::load_word(text.data() + i);
      if ((byte_scan::bytes_below(word, 0x20) | byte_scan::bytes_equal(word, '"') |
           byte_scan::bytes_equal(word, '\\')) != 0) {
        break;
      }
      i += 8;
    }
  }
  for (; i < text.size(); ++i) {
    if (!needs_escape(static_cast<unsigned char>(text[i]))) continue;
    out.append(text.data() + run_begin, i - run_begin);
    append_escape(out, text[i]);
    run_begin = i + 1;
  }
  out.append(text.data() + run_begin, text.size() - run_begin);
  out.push_back('"');
}

void JsonWriter::before_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (!has_member_.empty()) {
    if (has_member_.back()) out_.push_back(',');
    has_member_.back() = true;
  }
}

void JsonWriter::null() {
  before_value();
  out_ += "null";
}

void JsonWriter::boolean(bool value) {
  before_value();
  out_ += value ? "true" : "false";
}

void JsonWriter::unsigned_integer(std::uint64_t value) {
  before_value();
  out_ += std::to_string(value);
}

void JsonWriter::signed_integer(std::int64_t value) {
  before_value();
  out_ += std::to_string(value);
}

void JsonWriter::unsigned_128(u128 value) {
  before_value();
  out_ += u128_to_decimal(value);
}

void JsonWriter::floating(double value) {
  before_value();
  out_ += format_json_float(value);
}

void JsonWriter::string(std::string_view text) {
  before_value();
  append_json_string(out_, text);
}

void JsonWriter::begin_object() {
  before_value();
  out_.push_back('{');
  has_member_.push_back(false);
}

void JsonWriter::key(std::string_view name) {
  if (has_member_.back()) out_.push_back(',');
  has_member_.back() = true;
  append_json_string(out_, name);
  out_.push_back(':');
  after_key_ = true;
}

void JsonWriter::end_object() {
  has_member_.pop_back();
  out_.push_back('}');
}

void JsonWriter::begin_array() {
  before_value();
  out_.push_back('[');
  has_member_.push_back(false);
}

void JsonWriter::end_array() {
  has_member_.pop_back();
  out_.push_back(']');
}

void JsonWriter::value(const JsonValue& value) {
  // Iterative, with an explicit stack, so a deep tree cannot exhaust the call stack.
  struct Frame {
    const JsonValue* container;
    JsonValue::const_iterator next;
  };
  auto write_scalar_or_open = [this](const JsonValue& v, std::vector<Frame>& stack) {
    switch (v.type()) {
      case JsonValue::value_t::null:
        null();
        break;
      case JsonValue::value_t::boolean:
        boolean(v.get<bool>());
        break;
      case JsonValue::value_t::number_unsigned:
        unsigned_integer(v.get<std::uint64_t>());
        break;
      case JsonValue::value_t::number_integer:
        signed_integer(v.get<std::int64_t>());
        break;
      case JsonValue::value_t::number_float:
        floating(v.get<double>());
        break;
      case JsonValue::value_t::string:
        string(v.get_ref<const std::string&>());
        break;
      case JsonValue::value_t::array:
        begin_array();
        stack.push_back({&v, v.cbegin()});
        break;
      case JsonValue::value_t::object:
        begin_object();
        stack.push_back({&v, v.cbegin()});
        break;
      default:
        null();
        break;  // binary and discarded values never come out of the parser
    }
  };
  std::vector<Frame> stack;
  write_scalar_or_open(value, stack);
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.next == top.container->cend()) {
      if (top.container->is_array()) {
        end_array();
      } else {
        end_object();
      }
      stack.pop_back();
      continue;
    }
    auto current = top.next++;
    if (top.container->is_object()) key(current.key());
    write_scalar_or_open(*current, stack);
  }
}

std::string to_compact_text(const JsonValue& value) {
  std::string out;
  JsonWriter writer(out);
  writer.value(value);
  return out;
}

}  // namespace velmorant
