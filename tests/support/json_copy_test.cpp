/*
 * Checks that copy_json_value reproduces a parsed tree exactly and keeps unsigned, signed and
 * float numbers apart. It also checks that a chain of 200000 nested single-member objects can be
 * copied without the stack running out.
 */
#include "support/json_copy.hpp"

#include <gtest/gtest.h>

#include "support/json_parse.hpp"
#include "support/json_write.hpp"

namespace velmorant {
namespace {

TEST(JsonCopy, CopiesEveryKindAndKeepsNumberKinds) {
  auto source = parse_json(R"({"b":[1,-1,1.0,"s",null,true,{"z":{},"a":[]}],"A":{"k":[[0]]}})");
  ASSERT_TRUE(source);
  JsonValue copy = copy_json_value(*source);
  EXPECT_EQ(to_compact_text(copy), to_compact_text(*source));
  EXPECT_TRUE(copy["b"][0].is_number_unsigned());
  EXPECT_TRUE(copy["b"][1].is_number_integer());
  EXPECT_TRUE(copy["b"][2].is_number_float());
}

TEST(JsonCopy, VeryDeepTreesDoNotExhaustTheStack) {
  JsonValue value = JsonValue::object();
  for (int i = 0; i < 200000; ++i) {
    JsonValue outer = JsonValue::object();
    outer[i % 2 == 0 ? "a" : "b"] = std::move(value);
    value = std::move(outer);
  }
  JsonValue copy = copy_json_value(value);
  const JsonValue* inner = &copy;
  int depth = 0;
  // Each level holds one member, so following the first member until an empty object is reached
  // counts the copied levels.
  while (!inner->empty()) {
    inner = &inner->begin().value();
    ++depth;
  }
  EXPECT_EQ(depth, 200000);
}

}  // namespace
}  // namespace velmorant
