#include <gtest/gtest.h>

#include <string>
#include <vector>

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

// What the harness answers is what the application's page in window "main" receives: its call goes through
// the same pipeline with the bytes of its "args", so the page's grants and argument errors, the built-ins
// that need no window, and the lossy UTF-8 step all hold; the window's own queries answer as a shell
// without a window does.
TEST(Harness, AnswersEveryLineAsTheApplicationsPageWouldBeAnswered) {
  struct Case {
    const char* shows;
    std::string line;
    std::string answer;  // the exact output line, or a prefix ending in "*"
  };
  const std::string deep = std::string(600, '[') + std::string(600, ']');
  const std::vector<Case> cases = {
      {"a request nested 600 deep gets the page's argument error",
       R"({"id":1,"command":"plan_write_package","args":{"request":)" + deep + "}}",
       R"({"id":1,"err":"invalid args `request` for command `plan_write_package`: recursion limit exceeded"})"},
      {"as do arguments too deep for a command that names none",
       R"({"id":2,"command":"health","args":{"a":)" + deep + "}}",
       R"({"id":2,"err":"invalid args for command `health`: recursion limit exceeded"})"},
      {"arguments of the wrong shape get the decoder's message",
       R"({"id":3,"command":"plan_write_package","args":{"request":[1,2]}})",
       R"({"id":3,"err":"invalid args `request` for command `plan_write_package`: *)"},
      {"a built-in that needs no window answers",
       R"({"id":4,"command":"path:join","args":{"paths":["/srv","a/../b"]}})", R"({"id":4,"ok":"/srv/b"})"},
      {"the application's own version", R"({"id":5,"command":"application:version","args":{}})",
       R"({"id":5,"ok":"0.1.0"})"},
      {"the window's queries answer as the headless shell does",
       R"({"id":6,"command":"window:inner_size","args":{}})",
       R"({"id":6,"err":"window:inner_size is not supported by this shell"})"},
      {"a refused built-in is refused by the grant", R"({"id":7,"command":"window:close","args":{}})",
       R"({"id":7,"err":"Command window:close not allowed by ACL"})"},
      {"a name with a NUL inside is that name", R"({"id":8,"command":"health\u0000x","args":{}})",
       R"({"id":8,"err":"Command health\u0000x not found"})"},
      {"an image the page made",
       R"({"id":9,"command":"image:new","args":{"rgba":[1,2,3,4],"width":1,"height":1}})",
       R"({"id":9,"ok":1})"},
      {"is there for the next call", R"({"id":10,"command":"image:rgba","args":{"rid":1}})",
       R"({"id":10,"ok":[1,2,3,4]})"},
      {"an event has no page to reach", R"({"id":11,"command":"event:emit","args":{"event":"e"}})",
       R"({"id":11,"ok":null})"},
      {"white space inside the envelope is the line's own",
       " { \"args\" : { } , \"id\" : [ 1 , 2 ] , \"command\" : \"health\" } ",
       R"({"id":[1,2],"ok":{"status":"ok",*)"},
      {"a key given twice counts once, the last time",
       R"({"id":12,"command":"nope","command":"get_agent_status","args":{}})",
       R"({"id":12,"ok":{"runState":*)"},
      {"an id too deep to read", R"({"id":)" + deep + R"(,"command":"health","args":{}})",
       R"({"id":null,"harness_error":"not JSON: recursion limit exceeded"})"},
      {"a line that is no JSON", "\xC3\xBF", R"({"id":null,"harness_error":"not JSON: *)"},
      {"nor UTF-8", "{\"id\":1,\"command\":\"health\",\"args\":{\"a\":\"\xC3\"}}",
       R"({"id":null,"harness_error":"not JSON: the line is not UTF-8"})"},
      {"a line cut short", R"({"id":13,"command":"health","args":{)",
       R"({"id":null,"harness_error":"not JSON: *)"},
      {"a call that is not an object", "[1]",
       R"({"id":null,"harness_error":"a call must be a JSON object"})"},
      {"arguments that are not an object", R"({"id":14,"command":"health","args":[1]})",
       R"({"id":null,"harness_error":"a call needs \"args\" as an object"})"},
      {"a command that is not a string", R"({"id":15,"command":7,"args":{}})",
       R"({"id":null,"harness_error":"a call needs \"command\" as a string"})"},
  };
  std::vector<std::string> lines;
  for (const Case& c : cases) lines.push_back(c.line);
  auto run = run_invoke(lines);
  EXPECT_EQ(run.exit_status, 0);
  ASSERT_EQ(run.lines.size(), cases.size()) << run.standard_error;
  // Answers come in the order of the lines: none of these calls runs as a task.
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    const std::string& line = run.lines[i];
    if (c.answer.ends_with('*')) {
      EXPECT_TRUE(line.starts_with(c.answer.substr(0, c.answer.size() - 1))) << c.shows << ": " << line;
    } else {
      EXPECT_EQ(line, c.answer) << c.shows;
    }
    EXPECT_TRUE(parse_json(line)) << c.shows << ": every line is JSON, UTF-8 included: " << line;
  }
}

TEST(Harness, EmptyInputExitsAtOnce) {
  auto run = run_invoke({});
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_TRUE(run.lines.empty());
}

}  // namespace
}  // namespace velmorant
