#include "support/byte_scan.hpp"

#include <gtest/gtest.h>

#include <string>

#include "support/json_write.hpp"

namespace velmorant {
namespace {

// Every position of a marker within and across the eight-byte words, with bytes either side that look
// alike to a careless word test (0x80 and above, the byte just below and above the marker).
TEST(ByteScan, FindsTheFirstMarkerAtEveryPosition) {
  for (std::size_t length = 0; length <= 24; ++length) {
    for (std::size_t at = 0; at <= length; ++at) {
      std::string text(length, '\xA2');
      for (std::size_t i = 0; i < length; ++i) text[i] = (i % 3 == 0) ? '=' : (i % 3 == 1 ? '?' : '\xBE');
      if (at < length) text[at] = '>';
      if (at + 1 < length) text[at + 1] = '"';  // a later marker must not win
      std::size_t expected = at < length ? at : std::string::npos;
      EXPECT_EQ(byte_scan::find_first_of_three(text, 0, '>', '"', '\''), expected) << length << " " << at;
      EXPECT_EQ(byte_scan::find_byte(text, 0, '>'), expected) << length << " " << at;
      if (at < length) {
        EXPECT_EQ(byte_scan::find_byte(text, at + 1, '>'), std::string::npos) << length << " " << at;
      }
    }
  }
}

std::string escaped_one_by_one(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20) {
      static constexpr char hex[] = "0123456789abcdef";
      const char* named = c == '\b'   ? "\\b"
                          : c == '\t' ? "\\t"
                          : c == '\n' ? "\\n"
                          : c == '\f' ? "\\f"
                          : c == '\r' ? "\\r"
                                      : nullptr;
      if (named) {
        out += named;
      } else {
        out += "\\u00";
        out += hex[byte >> 4];
        out += hex[byte & 0xF];
      }
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// The word-wise skip in the string writer must not pass over a byte that needs its escape.
TEST(ByteScan, StringWriterEscapesAtEveryPositionOfLongTexts) {
  const std::string specials = std::string("\"\\\n\x01\x1F", 5);
  for (char special : specials) {
    for (std::size_t at = 0; at < 20; ++at) {
      std::string text = "Справочник_Номенклатура!";  // non-ASCII bytes around the special one
      text[at] = special;
      std::string out;
      append_json_string(out, text);
      EXPECT_EQ(out, escaped_one_by_one(text)) << at;
    }
  }
}

}  // namespace
}  // namespace velmorant
