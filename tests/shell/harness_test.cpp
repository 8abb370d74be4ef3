#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "support/exit_status.hpp"
#include "support/json_parse.hpp"
#include "testing/file_modes.hpp"
#include "testing/invoke_process.hpp"
#include "testing/temp_tree.hpp"

namespace velmorant {
namespace {

using testing::find_answer;
using testing::invoke_line;
using testing::InvokeRun;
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
  EXPECT_TRUE(run.lines[4].starts_with(R"({"id":4,"harness_error":)"));
  auto health = parse_json(run.lines[0]);
  ASSERT_TRUE(health);
  EXPECT_TRUE((*health)["ok"]["checkedAtUnixMs"].is_number_unsigned());
}

// One line of input and what the harness must answer to it.
struct LineCase {
  const char* shows;
  std::string line;
  std::string answer;  // the exact output line, or a prefix ending in "*"
};

// Runs the lines in one harness; none of them may run as a task, so the answers come in the lines' order.
void expect_answers_in_order(const std::vector<LineCase>& cases) {
  std::vector<std::string> lines;
  for (const LineCase& c : cases) lines.push_back(c.line);
  auto run = run_invoke(lines);
  EXPECT_EQ(run.exit_status, 0);
  ASSERT_EQ(run.lines.size(), cases.size()) << run.standard_error;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const LineCase& c = cases[i];
    const std::string& line = run.lines[i];
    if (c.answer.ends_with('*')) {
      EXPECT_TRUE(line.starts_with(c.answer.substr(0, c.answer.size() - 1))) << c.shows << ": " << line;
    } else {
      EXPECT_EQ(line, c.answer) << c.shows;
    }
    EXPECT_TRUE(parse_json(line)) << c.shows << ": every line is JSON, UTF-8 included: " << line;
  }
}

// What the harness answers is what the application's page in window "main" receives: its call goes through
// the same pipeline with the bytes of its "args", so the page's grants and argument errors, the built-ins
// that need no window, and the lossy UTF-8 step all hold; the window's own queries answer as a shell
// without a window does.
TEST(Harness, AnswersEveryLineAsTheApplicationsPageWouldBeAnswered) {
  const std::string deep = std::string(600, '[') + std::string(600, ']');
  expect_answers_in_order({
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
       R"({"id":[ 1 , 2 ],"ok":{"status":"ok",*)"},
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
       R"({"id":14,"harness_error":"a call needs \"args\" as an object"})"},
      {"a command that is not a string", R"({"id":15,"command":7,"args":{}})",
       R"({"id":15,"harness_error":"a call needs \"command\" as a string"})"},
  });
}

TEST(Harness, EmptyInputExitsAtOnce) {
  auto run = run_invoke({});
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_TRUE(run.lines.empty());
}

// A client matches answers to calls by their ids (a scan answers later than the calls after it), so an id
// comes back as the call wrote it, on an error line too whenever the line was an object the id could be read
// from.
TEST(Harness, GivesEachIdBackAsTheLineWroteIt) {
  expect_answers_in_order({
      {"an integer past every machine number",
       R"({"id":12345678901234567890123,"command":"health","args":{}})",
       R"({"id":12345678901234567890123,"ok":{"status":"ok",*)"},
      {"a number with an exponent", R"({"id":1e2,"command":"Health","args":{}})",
       R"({"id":1e2,"err":"Command Health not found"})"},
      {"a number with its trailing zeros", R"({"id":-0.50,"command":"Health","args":{}})",
       R"({"id":-0.50,"err":"Command Health not found"})"},
      {"an object in its own key order", R"({"id":{"b":1,"a":2},"command":"Health","args":{}})",
       R"({"id":{"b":1,"a":2},"err":"Command Health not found"})"},
      {"a string with its escapes", R"({"id":"\u00e9\/","command":"Health","args":{}})",
       R"({"id":"\u00e9\/","err":"Command Health not found"})"},
      {"of an id given twice, the last", R"({"id":1,"id":2.0,"command":"Health","args":{}})",
       R"({"id":2.0,"err":"Command Health not found"})"},
      {"a line with an id and nothing else", R"({"id":9})",
       R"({"id":9,"harness_error":"a call needs \"command\" as a string"})"},
      {"a command that is not a text", R"({"id":{"b":1,"a":2},"command":42,"args":{}})",
       R"({"id":{"b":1,"a":2},"harness_error":"a call needs \"command\" as a string"})"},
      {"arguments missing", R"({"command":"health","id":"x"})",
       R"({"id":"x","harness_error":"a call needs \"args\" as an object"})"},
      {"a line without an id", R"({"command":"health"})",
       R"({"id":null,"harness_error":"a call needs \"args\" as an object"})"},
  });
}

// Answers that cannot be written are lost: the harness says so and fails, rather than end as though every
// call had been answered.
TEST(Harness, FailsAndSaysSoWhenItsAnswersCannotBeWritten) {
  struct Case {
    const char* shows;
    testing::ChildOutput output;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"standard output closed", testing::ChildOutput::closed,
       "velmorant-invoke: standard output is closed, so no answer could be written\n"},
      {"standard output full", testing::ChildOutput::full,
       "velmorant-invoke: the answers could not be written to standard output\n"},
  };
  for (const Case& c : cases) {
    auto run = testing::run_invoke_with({}, {R"({"id":1,"command":"health","args":{}})"}, c.output);
    EXPECT_EQ(run.exit_status, kExitFatal) << c.shows;
    EXPECT_EQ(run.standard_error, c.message) << c.shows;
  }
}

TEST(Harness, HelpPrintsTheUsageAndReadsNoCall) {
  auto run = testing::run_invoke_with({"--help"}, {R"({"id":1,"command":"health","args":{}})"});
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.standard_error, "");
  ASSERT_FALSE(run.lines.empty());
  EXPECT_EQ(run.lines[0], "Usage: velmorant-invoke [--help]");
  std::string printed;
  for (const std::string& line : run.lines) {
    EXPECT_FALSE(line.starts_with(R"({"id":1,)")) << "the call on standard input was answered";
    printed += line + "\n";
  }
  for (std::string_view setting : {"VELMORANT_API_BASE_URL", "VELMORANT_AGENT_ID", "VELMORANT_TENANT_ID",
                                   "XDG_DATA_HOME", "HTTPS_PROXY", "command_queue.db", "harness_error"})
    EXPECT_NE(printed.find(setting), std::string::npos) << "the usage names " << setting;
}

TEST(Harness, RefusesAnyOtherArgumentWithTheUsage) {
  const std::vector<std::vector<std::string>> refused = {
      {"-h"}, {"--version"}, {"calls.jsonl"}, {"--help", "x"}};
  for (const auto& arguments : refused) {
    auto run = testing::run_invoke_with(arguments, {R"({"id":1,"command":"health","args":{}})"});
    EXPECT_EQ(run.exit_status, kExitUsage) << arguments[0];
    EXPECT_TRUE(run.lines.empty()) << arguments[0] << ": no call is read";
    EXPECT_TRUE(run.standard_error.starts_with("velmorant-invoke: unknown option " + arguments[0] + "\n"))
        << run.standard_error;
    EXPECT_NE(run.standard_error.find("Usage: velmorant-invoke [--help]"), std::string::npos) << arguments[0];
  }
}

// Whatever the umask, the folders the harness makes for its queue, and the queue, are the user's alone.
TEST(Harness, TheDataFolderAndTheQueueItCreatesAreTheUsersAlone) {
  testing::TempTree tree;
  const std::filesystem::path data_home = tree.path("data/home");
  InvokeRun run;
  {
    testing::ScopedUmask umask(022);
    run = run_invoke(
        {R"({"id":1,"command":"health","args":{}})"},
        {{"XDG_DATA_HOME", data_home.string()}, {"VELMORANT_API_BASE_URL", "http://127.0.0.1:9/api"}});
  }
  EXPECT_EQ(run.exit_status, 0) << run.standard_error;
  EXPECT_EQ(testing::mode_of(tree.path("data")), "0700");
  EXPECT_EQ(testing::mode_of(data_home), "0700");
  EXPECT_EQ(testing::mode_of(data_home / "com.velmorant.agent"), "0700");
  EXPECT_EQ(testing::mode_of(data_home / "com.velmorant.agent" / "command_queue.db"), "0600");
}

// The environment's bytes reach the system's calls as they are: no look-alike with U+FFFD in its name.
TEST(Harness, ADataFolderWhosePathIsNotUtf8KeepsTheQueueAtItsVeryBytes) {
  testing::TempTree tree;
  const std::filesystem::path data_home = tree.path("caf\xE9-\xFF");
  auto run = run_invoke(
      {R"({"id":1,"command":"health","args":{}})"},
      {{"XDG_DATA_HOME", data_home.string()}, {"VELMORANT_API_BASE_URL", "http://127.0.0.1:9/api"}});
  EXPECT_EQ(run.exit_status, 0) << run.standard_error;
  const std::filesystem::path queue = data_home / "com.velmorant.agent" / "command_queue.db";
  EXPECT_EQ(testing::mode_of(queue), "0600");
  std::error_code error;
  EXPECT_GT(std::filesystem::file_size(queue, error), 0u) << "the queue's table is in the file";
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(tree.root()))
    names.push_back(entry.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{"caf\xE9-\xFF"});
}

// A service root that takes each connection and never answers: every scan that gets a thread holds it
// until its time-out.
class SilentListener {
 public:
  SilentListener() {
    socket_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::listen(socket_, 128) == 0 &&
        ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) == 0)
      port_ = ntohs(address.sin_port);
  }
  ~SilentListener() { ::close(socket_); }
  SilentListener(const SilentListener&) = delete;
  SilentListener& operator=(const SilentListener&) = delete;

  int port() const { return port_; }

 private:
  int socket_ = -1;
  int port_ = 0;
};

// A user held to a few processes, and scans that hold their threads: the scans that find no thread are
// answered with the error of a service root that gave no answer, and the harness answers every call and
// ends as usual.
TEST(Harness, ScansThatGetNoThreadAreAnsweredAndTheProcessGoesOn) {
  if (::geteuid() != 0) {
    std::fprintf(stderr, "skipped: only root can run the harness as another user with a process limit\n");
    GTEST_SKIP() << "only root can run the harness as another user with a process limit";
  }
  SilentListener service_root;
  ASSERT_NE(service_root.port(), 0);
  const std::string no_answer =
      R"({"code":"serviceDocumentUnavailable","remediation":"Verify that the OData service root is )"
      R"(published and reachable from this workstation.","retryable":true,"status":null})";
  struct Case {
    const char* shows;
    unsigned long max_processes;  // the harness's main thread and the bus's count among them
    int scans;
  };
  // The small limits step the last thread to be had over each place that starts one: the first scans'
  // threads and the threads that they start in turn.
  std::vector<Case> cases;
  for (unsigned long limit = 2; limit <= 7; ++limit) cases.push_back({"a limit of a few", limit, 10});
  cases.push_back({"most scans find no thread", 16, 60});
  // An account of its own, so that no other process counts against its limit.
  const unsigned uid = 2'000'000'000u + static_cast<unsigned>(::getpid());
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.shows) + ": " + std::to_string(c.max_processes) + " processes");
    std::vector<std::string> lines;
    const JsonValue scan = {
        {"request",
         {{"endpoint", "http://127.0.0.1:" + std::to_string(service_root.port()) + "/odata"},
          {"timeoutMs", 500}}}};
    for (int id = 0; id < c.scans; ++id) lines.push_back(invoke_line(id, "scan_metadata", scan));
    lines.push_back(invoke_line("after", "health", JsonValue::object()));
    auto run = run_invoke(lines, {{"VELMORANT_API_BASE_URL", "http://127.0.0.1:9/api"}}, {},
                          testing::ChildAccount{uid, c.max_processes});
    if (run.exit_status == testing::kAccountRefused) {
      std::fprintf(stderr, "skipped: the harness could not run as another user here\n");
      GTEST_SKIP() << "the harness could not run as another user here";
    }
    EXPECT_EQ(run.exit_status, 0) << run.standard_error;
    ASSERT_EQ(run.lines.size(), lines.size()) << "every call is answered once";
    for (int id = 0; id < c.scans; ++id)
      EXPECT_EQ(find_answer(run, id), R"({"id":)" + std::to_string(id) + R"(,"err":)" + no_answer + "}");
    EXPECT_TRUE(find_answer(run, "after").starts_with(R"({"id":"after","ok":{"status":"ok",)"));
  }
}

}  // namespace
}  // namespace velmorant
