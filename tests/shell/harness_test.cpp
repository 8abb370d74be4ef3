#include <gtest/gtest.h>

#include "support/json_parse.hpp"
#include "testing/invoke_process.hpp"

namespace velmorant {
namespace {

using testing::find_answer;
using testing::invoke_line;
using testing::run_invoke;

TEST(Harness, AnswersEachCallOnItsOwnLineWithTheExactReply) {
  auto run = run_invoke({
      R"({"id":1,"command":"health","args":{}})",
      invoke_line("two", "Health", JsonValue::object()),
      invoke_line(JsonValue::array({1, 2}), "focus_main_window", JsonValue::object()),
      "not json",
      R"({"id":4,"command":"health"})",
  });
  EXPECT_EQ(run.exit_status, 0);
  ASSERT_EQ(run.lines.size(), 5u);
  EXPECT_TRUE(
      run.lines[0].starts_with(R"({"id":1,"ok":{"status":"ok","version":"0.1.0","checkedAtUnixMs":)"));
  EXPECT_EQ(run.lines[1], R"({"id":"two","err":"Command Health not found"})");
  EXPECT_EQ(run.lines[2], R"({"id":[1,2],"err":{"code":"MainWindowNotFound"}})");
  EXPECT_TRUE(run.lines[3].starts_with(R"({"id":null,"harness_error":)"));
  EXPECT_TRUE(run.lines[4].starts_with(R"({"id":null,"harness_error":)"));
  auto health = parse_json(run.lines[0]);
  ASSERT_TRUE(health);
  EXPECT_TRUE((*health)["ok"]["checkedAtUnixMs"].is_number_unsigned());
}

TEST(Harness, EmptyInputExitsAtOnce) {
  auto run = run_invoke({});
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_TRUE(run.lines.empty());
}

}  // namespace
}  // namespace velmorant
