/*
 * Tests what parse_json refuses and what it keeps. Each refused text must produce an error whose
 * message contains a given part. Numbers beyond double range are errors rather than null, and
 * nesting stops after 127 levels. A repeated key keeps its later value, and writing a parsed
 * document compactly reproduces its text byte for byte.
 */
#include "support/json_parse.hpp"

#include <gtest/gtest.h>

#include "support/json_write.hpp"

namespace velmorant {
namespace {

TEST(JsonParser, RefusesWhatRfc8259Refuses) {
  constexpr std::string_view kTrailing = "expected end of input";
  struct Case {
    const char* shows;
    std::string text;
    std::string_view message_part = {};  // empty: any message
  };
  using namespace std::string_literals;
  // The "s literals keep the embedded NUL bytes. Built from a plain C string, "123\0" would stop
  // at the NUL and become the valid text 123.
  const std::vector<Case> cases = {
      {"trailing comma", "[1,]"},
      {"single quotes", "{'a':1}"},
      {"leading zero", "01"},
      {"trailing text", "{} x", kTrailing},
      {"two documents", "1 2", kTrailing},
      {"a NUL after a number", "123\0"s, kTrailing},
      {"a NUL and garbage after an object", "{\"a\":1}\0garbage"s, kTrailing},
      {"a NUL after blanks and a second document", "[1] \0 [2]"s, kTrailing},
      {"a NUL inside an array", "[1\0]"s},
      {"a raw NUL inside a string", "\"a\0\""s},
      {"invalid UTF-8 in a string", "\"\xC3\x28\""},
      {"overlong UTF-8", "\"\xC0\xAF\""},
      {"lone surrogate escape", "\"\\ud800\""},
      {"raw control character", "\"a\x01\""},
      {"comment", "[1] // no"},
      {"NaN", "NaN"},
      {"empty input", ""},
  };
  for (const auto& c : cases) {
    auto parsed = parse_json(c.text);
    ASSERT_FALSE(parsed) << c.shows;
    // An empty message_part is found at position 0 of any string, so those cases only check that
    // parsing fails.
    EXPECT_NE(parsed.error().find(c.message_part), std::string::npos) << c.shows << ": " << parsed.error();
  }
  // The NUL is named where the message shows what was read.
  EXPECT_NE(parse_json("123\0"s).error().find("<U+0000>"), std::string::npos) << parse_json("123\0"s).error();
}

TEST(JsonParser, NumberOverflowIsRefusedNotNull) {
  EXPECT_EQ(parse_json("1e400").error(), "number out of range");
  EXPECT_EQ(parse_json("-1e400").error(), "number out of range");
  // Four hundred nines are too long for 64 bits and also exceed the largest double, so this
  // integer is refused rather than kept as a float.
  EXPECT_EQ(parse_json("[" + std::string(400, '9') + "]").error(), "number out of range");
  EXPECT_TRUE(parse_json("1e-400"));  // underflow to zero is a finite value
}

TEST(JsonParser, NestingLimitIs127Levels) {
  auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  EXPECT_TRUE(parse_json(nested(127)));
  EXPECT_EQ(parse_json(nested(128)).error(), "recursion limit exceeded");
  EXPECT_EQ(parse_json(nested(100000)).error(), "recursion limit exceeded");
  std::string objects;
  for (int i = 0; i < 128; ++i) objects += "{\"a\":";
  objects += "1" + std::string(128, '}');
  EXPECT_EQ(parse_json(objects).error(), "recursion limit exceeded");
}

TEST(JsonParser, RepeatedKeyKeepsItsLastValue) {
  auto value = parse_json(R"({"a":1,"a":2})");
  ASSERT_TRUE(value);
  EXPECT_EQ(to_compact_text(*value), R"({"a":2})");
}

TEST(JsonParser, CompactTextRoundTripsByteForByte) {
  const std::string text = R"({"a":[1,-1,1.0,1e+16,"\u0001\n",{"":null}],"b":false})";
  auto value = parse_json(text);
  ASSERT_TRUE(value);
  EXPECT_EQ(to_compact_text(*value), text);
}

}  // namespace
}  // namespace velmorant
