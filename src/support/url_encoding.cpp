/*
 * Supplies the byte-level helpers that URL parsing and building rely on: ASCII class tests, the
 * Standard's percent-encode sets, percent-encoding and percent-decoding. It also parses form
 * bodies and builds path segments and query values that encode every byte except RFC 3986
 * unreserved ones. Each encode set extends a smaller one, and the '%' byte is in none of them, so
 * existing escapes pass through encoding unchanged.
 */
#include "support/url_encoding.hpp"

#include "support/text.hpp"
#include "support/url.hpp"

namespace velmorant {
namespace url_detail {
namespace {

// Indexed by a nibble; the escapes use upper case, so '/' becomes "%2F".
constexpr char kHexDigits[] = "0123456789ABCDEF";

// Gives -1 for any non-hex byte; callers test for a negative result.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The high nibble comes first: 0xE9 has 0xE >> 14, giving "%E9".
void append_escape(std::string& out, unsigned char byte) {
  out += '%';
  out += kHexDigits[byte >> 4];
  out += kHexDigits[byte & 0x0F];
}

// Covers every byte outside 0x20..0x7E, so DEL and each byte of a multibyte UTF-8 sequence are
// encoded one by one.
bool is_c0_control_set(unsigned char byte) {
  return byte < 0x20 || byte > 0x7E;
}

bool is_query_set(unsigned char byte) {
  return is_c0_control_set(byte) || byte == ' ' || byte == '"' || byte == '#' || byte == '<' || byte == '>';
}

bool is_path_set(unsigned char byte) {
  return is_query_set(byte) || byte == '?' || byte == '^' || byte == '`' || byte == '{' || byte == '}';
}

}  // namespace

bool is_ascii_hex_digit(char c) {
  return hex_value(c) >= 0;
}
bool is_ascii_digit(char c) {
  return c >= '0' && c <= '9';
}
bool is_ascii_alpha(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
char ascii_lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// The userinfo range '['..'^' covers '[', '\', ']' and '^'. The final return is reached only for a
// value outside the enum, which is then encoded.
bool in_encode_set(unsigned char byte, EncodeSet set) {
  switch (set) {
    case EncodeSet::c0_control:
      return is_c0_control_set(byte);
    case EncodeSet::fragment:
      return is_c0_control_set(byte) || byte == ' ' || byte == '"' || byte == '<' || byte == '>' ||
             byte == '`';
    case EncodeSet::query:
      return is_query_set(byte);
    case EncodeSet::special_query:
      return is_query_set(byte) || byte == '\'';
    case EncodeSet::path:
      return is_path_set(byte);
    case EncodeSet::userinfo:
      return is_path_set(byte) || byte == '/' || byte == ':' || byte == ';' || byte == '=' || byte == '@' ||
             (byte >= '[' && byte <= '^') || byte == '|';
  }
  return true;
}

// "a b%20" with the query set gives "a%20b%20", since '%' is kept.
void append_percent_encoded(std::string& out, std::string_view text, EncodeSet set) {
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    if (in_encode_set(byte, set)) {
      append_escape(out, byte);
    } else {
      out += c;
    }
  }
}

// A '%' without two hex digits after it stays literal: "%4G" and "%4" are unchanged. The output
// may be ill-formed UTF-8.
std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
      out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace url_detail

namespace {

bool is_unreserved(char c) {
  return url_detail::is_ascii_alpha(c) || url_detail::is_ascii_digit(c) || c == '-' || c == '.' || c == '_' ||
         c == '~';
}

// "a b/c" becomes "a%20b%2Fc".
std::string percent_encode_all_but_unreserved(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (is_unreserved(c)) {
      out += c;
    } else {
      url_detail::append_escape(out, static_cast<unsigned char>(c));
    }
  }
  return out;
}

// One name or value of a form body: "+" is a blank, then percent escapes, then UTF-8 with replacement.
std::string decode_form_component(std::string_view text) {
  // '+' becomes a space before decoding, so an encoded "%2B" survives as '+': "a+%2B" gives "a +".
  std::string spaced(text);
  for (char& c : spaced) {
    if (c == '+') c = ' ';
  }
  return utf8_lossy(url_detail::percent_decode(spaced));
}

}  // namespace

std::vector<std::pair<std::string, std::string>> parse_form_urlencoded(std::string_view input) {
  std::vector<std::pair<std::string, std::string>> pairs;
  std::size_t start = 0;
  // Using <= lets a final empty sequence be seen and skipped. "a=1&&b" gives (a,"1") and (b,"");
  // only the first '=' splits, so "a=b=c" gives (a,"b=c").
  while (start <= input.size()) {
    std::size_t end = input.find('&', start);
    if (end == std::string_view::npos) end = input.size();
    std::string_view sequence = input.substr(start, end - start);
    if (!sequence.empty()) {
      std::size_t equals = sequence.find('=');
      std::string_view name = sequence.substr(0, equals);
      std::string_view value =
          equals == std::string_view::npos ? std::string_view{} : sequence.substr(equals + 1);
      pairs.emplace_back(decode_form_component(name), decode_form_component(value));
    }
    start = end + 1;
  }
  return pairs;
}

std::string percent_encode_path_segment(std::string_view text) {
  // "." and ".." would be removed as dot segments by the client and move the request to another path;
  // encoded, their dots stay part of the one segment.
  if (text == ".") return "%2E";
  if (text == "..") return "%2E%2E";
  return percent_encode_all_but_unreserved(text);
}

// '&', '=', '+' and '#' all come out encoded, for example "&" as "%26".
std::string percent_encode_query_component(std::string_view text) {
  return percent_encode_all_but_unreserved(text);
}

}  // namespace velmorant
