/*
 * Renders a JSON value as the phrase used in reading error messages. Scalars carry their value in
 * backticks, strings are escaped and quoted, and containers are only named. The string escaper
 * walks the text byte by byte, with a two-byte look-ahead for C1 controls.
 */
#include "support/json_found.hpp"

#include <cstdio>

#include "support/json_write.hpp"

namespace velmorant {
namespace {

// The text between the double quotes of a found string: quote and backslash escaped, the usual
// control characters by name, the others as \u{hex}.
std::string escape_found_text(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    auto byte = static_cast<unsigned char>(c);
    // C1 controls (U+0080..U+009F) are two bytes in UTF-8: 0xC2 then 0x80..0x9F.
    if (byte == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
        static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
      char buffer[16];
      std::snprintf(buffer, sizeof buffer, "\\u{%x}", static_cast<unsigned char>(text[++i]));
      out += buffer;
      continue;
    }
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (byte < 0x20 || byte == 0x7F) {
          char buffer[16];
          std::snprintf(buffer, sizeof buffer, "\\u{%x}", byte);
          out += buffer;
        } else {
          // All other bytes, including the parts of multi-byte UTF-8 sequences, are copied
          // unchanged.
          out.push_back(c);
        }
    }
  }
  return out;
}

}  // namespace

std::string describe_found(const JsonValue& value) {
  switch (value.type()) {
    case JsonValue::value_t::null:
      return "null";
    case JsonValue::value_t::boolean:
      return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    // Unsigned and signed integers are each read at their own width, and both are described as
    // integer.
    case JsonValue::value_t::number_unsigned:
      return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
    case JsonValue::value_t::number_integer:
      return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
    case JsonValue::value_t::number_float:
      return "floating point `" + format_plain_float(value.get<double>()) + "`";
    case JsonValue::value_t::string:
      return "string \"" + escape_found_text(value.get_ref<const std::string&>()) + "\"";
    case JsonValue::value_t::array:
      return "sequence";
    case JsonValue::value_t::object:
      return "map";
    // Kinds not listed above, such as binary or discarded, are described as a unit value.
    default:
      return "unit value";
  }
}

}  // namespace velmorant
