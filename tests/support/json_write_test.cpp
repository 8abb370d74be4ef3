/*
 * Tests the compact JSON writer. Floats use shortest digits, written plainly for decimal exponents
 * from -5 to 15 and in e form outside that range. Integers keep their kind. Only the quote, the
 * backslash and bytes below 0x20 are escaped, wherever they fall in a text, and objects are
 * written with keys in byte order and no white space. JsonWriter places commas itself across
 * nested containers and adds none between successive top-level values.
 */
#include "support/json_write.hpp"

#include <gtest/gtest.h>

#include "support/json_parse.hpp"

namespace velmorant {
namespace {

struct TextCase {
  const char* shows;
  std::string input;
  std::string written;
};

// Floats keep the float kind: each input is read as JSON text and written back.
TEST(CompactWriter, FloatsUseShortestDigitsAndTheirNotation) {
  const std::vector<TextCase> cases = {
      {"integral float keeps .0", "1.0", "1.0"},
      {"integer written with exponent is a float", "1e2", "100.0"},
      {"a fraction", "0.5", "0.5"},
      {"exponent -5 stays plain", "0.00001", "0.00001"},
      {"exponent -6 switches to e form", "0.000001", "1e-6"},
      {"exponent 15 stays plain", "1e15", "1000000000000000.0"},
      {"exponent 16 switches to e form", "1e16", "1e+16"},
      {"small with digits", "2.5e-7", "2.5e-7"},
      {"smallest subnormal", "5e-324", "5e-324"},
      {"largest double", "1.7976931348623157e308", "1.7976931348623157e+308"},
      {"negative zero", "-0.0", "-0.0"},
      {"zero float", "0.0", "0.0"},
      {"integer beyond both 64-bit ranges", "123456789012345678901", "1.2345678901234568e+20"},
      {"negative integer beyond i64", "-9223372036854775809", "-9.223372036854776e+18"},
      {"negative fraction", "-12.25", "-12.25"},
  };
  // Integers too large for u64 or i64 parse as floats, so they come back in e form, for example
  // 123456789012345678901 as 1.2345678901234568e+20.
  for (const auto& c : cases) {
    auto value = parse_json(c.input);
    ASSERT_TRUE(value) << c.shows;
    EXPECT_TRUE(value->is_number_float()) << c.shows;
    EXPECT_EQ(to_compact_text(*value), c.written) << c.shows;
  }
}

TEST(CompactWriter, IntegersKeepTheirKind) {
  const std::vector<TextCase> cases = {
      {"largest u64", "18446744073709551615", "18446744073709551615"},
      {"smallest i64", "-9223372036854775808", "-9223372036854775808"},
      {"minus zero is the integer zero", "-0", "0"},
      {"plain integer", "10", "10"},
  };
  for (const auto& c : cases) {
    auto value = parse_json(c.input);
    ASSERT_TRUE(value) << c.shows;
    EXPECT_FALSE(value->is_number_float()) << c.shows;
    EXPECT_EQ(to_compact_text(*value), c.written) << c.shows;
  }
  // -0 parses as the unsigned integer zero, so its minus sign is lost on writing.
  EXPECT_TRUE(parse_json("-0")->is_number_unsigned());
}

TEST(CompactWriter, EscapesOnlyWhatTheFormatNames) {
  std::string all_controls;
  for (int c = 0; c < 0x20; ++c) all_controls.push_back(static_cast<char>(c));
  std::string expected =
      "\"\\u0000\\u0001\\u0002\\u0003\\u0004\\u0005\\u0006\\u0007\\b\\t\\n\\u000b\\f\\r\\u000e\\u000f"
      "\\u0010\\u0011\\u0012\\u0013\\u0014\\u0015\\u0016\\u0017\\u0018\\u0019\\u001a\\u001b\\u001c\\u001d"
      "\\u001e\\u001f\"";
  EXPECT_EQ(to_compact_text(JsonValue(all_controls)), expected);
  EXPECT_EQ(to_compact_text(JsonValue("a\"b\\c")), "\"a\\\"b\\\\c\"");
  // The slash and DEL pass through unescaped, as do multi-byte UTF-8 characters.
  EXPECT_EQ(to_compact_text(JsonValue("/\x7f")), "\"/\x7f\"");
  EXPECT_EQ(to_compact_text(JsonValue("Справочник ✓")), "\"Справочник ✓\"");
}

// Texts are scanned a word at a time, the last word overlapping the one before: an escape must be found
// wherever it falls, and multi-byte characters around it left alone.
TEST(CompactWriter, EscapesAByteAtEveryPositionOfShortAndLongTexts) {
  // Lengths up to 26 run from less than one eight-byte word to more than three. The two-byte Ж on
  // each side shifts every byte by two, putting the special byte at other offsets within a word.
  for (std::size_t length = 1; length <= 26; ++length) {
    for (std::size_t at = 0; at < length; ++at) {
      for (char special : {'"', '\n', '\x01'}) {
        std::string text(length, 'a');
        text[at] = special;
        std::string escaped = special == '"' ? "\\\"" : special == '\n' ? "\\n" : "\\u0001";
        std::string expected =
            "\"" + std::string(at, 'a') + escaped + std::string(length - at - 1, 'a') + "\"";
        EXPECT_EQ(to_compact_text(JsonValue(text)), expected) << length << " " << at;
        EXPECT_EQ(to_compact_text(JsonValue("Ж" + text + "Ж")),
                  "\"Ж" + expected.substr(1, expected.size() - 2) + "Ж\"")
            << length << " " << at;
      }
    }
    // A text made only of backslashes doubles in length, each backslash escaped.
    EXPECT_EQ(to_compact_text(JsonValue(std::string(length, '\\'))),
              "\"" + std::string(2 * length, '\\') + "\"");
  }
}

// Commas stand between members and elements at every depth, never after a closed container that ends
// its parent, and the same writer reused at the top level adds none.
TEST(CompactWriter, CommasSeparateMembersAtEveryDepth) {
  auto value = parse_json(R"([[],[[]],{"a":{},"b":[1,{"c":null}]},[1.5,"x",true]])");
  ASSERT_TRUE(value);
  EXPECT_EQ(to_compact_text(*value), R"([[],[[]],{"a":{},"b":[1,{"c":null}]},[1.5,"x",true]])");
  std::string out;
  JsonWriter writer(out);
  writer.begin_object();
  writer.key("k");
  // 1 << 100 is 1267650600228229401496703205376, 31 digits, which checks that unsigned_128 prints
  // past the 64-bit range.
  writer.unsigned_128(static_cast<u128>(1) << 100);
  writer.key("n");
  writer.signed_integer(-5);
  writer.end_object();
  // This top-level value follows the closed object with no comma, so the two values simply abut.
  writer.boolean(false);
  EXPECT_EQ(out, R"({"k":1267650600228229401496703205376,"n":-5}false)");
}

TEST(CompactWriter, ObjectsInByteOrderWithoutWhiteSpace) {
  auto value = parse_json(R"({"b": [1, -2, 3.5, true, null], "B": {}, "a": "x", "é": [], "Z": {"k": []}})");
  ASSERT_TRUE(value);
  // Keys sort by their bytes: uppercase B and Z come before lowercase a and b, and é, whose UTF-8
  // bytes begin with 0xC3, comes last.
  EXPECT_EQ(to_compact_text(*value), R"({"B":{},"Z":{"k":[]},"a":"x","b":[1,-2,3.5,true,null],"é":[]})");
}

TEST(CompactWriter, NonFiniteFloatIsNull) {
  // Infinity and NaN have no JSON form, so format_json_float gives the null literal.
  EXPECT_EQ(format_json_float(std::numeric_limits<double>::infinity()), "null");
  EXPECT_EQ(format_json_float(std::nan("")), "null");
}

TEST(PlainFloat, MessagesUsePlainDecimalNotation) {
  // format_plain_float writes these values without an exponent, even 1e-7 and 1e20, and puts .0 on
  // whole values. The record reader's messages show the same form.
  EXPECT_EQ(format_plain_float(1.0), "1.0");
  EXPECT_EQ(format_plain_float(1000.0), "1000.0");
  EXPECT_EQ(format_plain_float(0.5), "0.5");
  EXPECT_EQ(format_plain_float(0.0000001), "0.0000001");
  EXPECT_EQ(format_plain_float(-0.0), "-0.0");
  EXPECT_EQ(format_plain_float(1e20), "100000000000000000000.0");
}

}  // namespace
}  // namespace velmorant
