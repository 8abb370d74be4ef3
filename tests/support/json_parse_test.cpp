#include "support/json_parse.hpp"

#include <gtest/gtest.h>

#include "support/json_write.hpp"

namespace velmorant {
namespace {

TEST(JsonParser, RefusesWhatRfc8259Refuses) {
  struct Case {
    const char* shows;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"trailing comma", "[1,]"},
      {"single quotes", "{'a':1}"},
      {"leading zero", "01"},
      {"trailing text", "{} x"},
      {"two documents", "1 2"},
      {"invalid UTF-8 in a string", "\"\xC3\x28\""},
      {"overlong UTF-8", "\"\xC0\xAF\""},
      {"lone surrogate escape", "\"\\ud800\""},
      {"raw control character", "\"a\x01\""},
      {"comment", "[1] // no"},
      {"NaN", "NaN"},
      {"empty input", ""},
  };
  for (const auto& c : cases) EXPECT_FALSE(parse_json(c.text)) << c.shows;
}

TEST(JsonParser, NumberOverflowIsRefusedNotNull) {
  EXPECT_EQ(parse_json("1e400").error(), "number out of range");
  EXPECT_EQ(parse_json("-1e400").error(), "number out of range");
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
