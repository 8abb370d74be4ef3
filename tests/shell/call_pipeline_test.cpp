#include "shell/call_pipeline.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <vector>

#include "platform/headless_shell.hpp"
#include "support/json_write.hpp"
#include "testing/answer_sinks.hpp"
#include "testing/fake_shell.hpp"
#include "testing/temp_tree.hpp"
#include "testing/thread_starts.hpp"

namespace velmorant {
namespace {

constexpr const char* kLocalPage = "http://127.0.0.1:1420/index.html";

// One call as the window hands it over: what the page sent, and what its document is.
struct SentCall {
  const char* shows;
  std::string name;
  std::string args_text;  // as the page's bridge sent it
  bool from_current_page;
  std::string answer;  // the exact JSON text of the rejection
};

TEST(CallPipeline, JudgesTheSendingDocumentAndTheArgumentsAsTheyWereSent) {
  std::string deep(200, '[');
  deep += std::string(200, ']');
  const std::vector<SentCall> cases = {
      {"a NUL inside a name is part of the name", std::string("health\0junk", 11), "{}", true,
       R"("Command health\u0000junk not found")"},
      {"and so inside a built-in's name", std::string("window:title\0x", 14), "{}", true,
       R"("Command window:title\u0000x not found")"},
      {"a document the window has replaced gets no application command", "health", "{}", false,
       R"("Command health not allowed by ACL")"},
      {"nor a built-in", "window:title", "{}", false, R"("Command window:title not allowed by ACL")"},
      {"a request too deep to read is rejected as unreadable", "plan_write_package",
       R"({"request":)" + deep + "}", true,
       R"("invalid args `request` for command `plan_write_package`: recursion limit exceeded")"},
      {"as is a url argument", "open_external_auth_url", R"({"url":)" + deep + "}", true,
       R"("invalid args `url` for command `open_external_auth_url`: recursion limit exceeded")"},
      {"an external address holding a NUL is refused, never opened cut", "open_external_auth_url",
       R"({"url":"https://login.example/\u0000evil"})", true, R"("invalidUrl")"},
      {"a command without an argument of its own says so in its own words", "health", deep, true,
       R"("invalid args for command `health`: recursion limit exceeded")"},
      {"a built-in rejects unreadable arguments before it runs", "opener:open_url", R"({"url":)" + deep + "}",
       true, R"("invalid args for command `opener:open_url`: recursion limit exceeded")"},
      {"arguments that are not an object keep the key rules", "plan_write_package", "[1]", true,
       R"("invalid args `request` for command `plan_write_package`: command plan_write_package missing )"
       R"(required key request")"},
      {"and reach a command that reads none", "get_agent_status", R"("text")", true,
       R"({"runState":"ready",*)"},
  };
  for (const SentCall& c : cases) {
    std::ostringstream opener_log;
    HeadlessShell shell(opener_log);
    CallPipeline pipeline(shell);
    std::optional<std::pair<bool, std::string>> answered;
    pipeline.invoke_handler({c.name,
                             c.args_text,
                             {"main", kLocalPage, c.from_current_page},
                             testing::answer_to([&](bool resolved, std::string json) {
                               answered.emplace(resolved, std::move(json));
                             })});
    ASSERT_TRUE(answered) << c.shows;
    if (c.answer.ends_with('*')) {
      EXPECT_TRUE(answered->first) << c.shows;
      EXPECT_TRUE(answered->second.starts_with(c.answer.substr(0, c.answer.size() - 1)))
          << c.shows << ": " << answered->second;
    } else {
      EXPECT_FALSE(answered->first) << c.shows;
      EXPECT_EQ(answered->second, c.answer) << c.shows;
    }
    EXPECT_EQ(opener_log.str(), "") << c.shows;
  }
}

// A shell with a window of its own: it answers the window's commands with what the test gives, and keeps
// the events it was asked to deliver into the page.
class WindowedShell final : public testing::FakeShell {
 public:
  std::vector<WindowBuiltin> window_commands;
  std::vector<std::string>
      deliveries;  // one a call: "{event text} to {listener} {listener}...: {payload text}"
  JsonValue window_reply = "from the window";

  std::optional<BuiltinAnswer> run_window_builtin(WindowBuiltin which, const JsonValue& /*args*/,
                                                  std::string_view /*window_label*/) override {
    window_commands.push_back(which);
    return BuiltinAnswer(window_reply);
  }
  void deliver_event(std::span<const std::uint32_t> listeners, const EmittedEvent& event) override {
    std::string to;
    for (std::uint32_t id : listeners) to += " " + std::to_string(id);
    deliveries.push_back(event.event_text + " to" + to + ": " + event.payload_text);
  }
};

// Tasks held until the test runs them, so it sees what was answered before the task ran.
class HeldTasks final : public TaskRuntime {
 public:
  std::vector<std::function<void()>> tasks;
  std::expected<void, std::string> spawn(std::function<void()> task) override {
    tasks.push_back(std::move(task));
    return {};
  }
  void spawn_lasting(std::function<void(std::stop_token)> /*task*/) override {
    ADD_FAILURE() << "a call started a lasting task";
  }
};

// One step of a page's session: a call, or the window showing another document; what it answers (an
// exact JSON text, or a prefix ending in "*") and what the shell was asked to deliver by then.
struct Step {
  const char* shows;
  std::string name;  // empty: the window shows another document
  std::string args_text;
  bool resolved = false;
  std::string answer;
  std::vector<std::string> deliveries{};
};

TEST(CallPipeline, KeepsThePagesListenersAndImagesBetweenCallsUntilItsDocumentEnds) {
  const std::vector<Step> steps = {
      {"a listener is numbered", "event:listen", R"({"event":"saved"})", true, "1"},
      {"a second one from the same counter", "event:listen", R"({"event":"saved"})", true, "2"},
      {"an application listener too", "application:register_listener", R"({"event":"saved"})", true, "3"},
      {"an image as well", "image:new", R"({"rgba":[1,2,3,4],"width":1,"height":1})", true, "4"},
      {"an event reaches the page's listeners, oldest first, as one text for all",
       "event:emit",
       R"({"event":"saved","payload":{"n":1}})",
       true,
       "null",
       {R"("saved" to 1 2: {"n":1})"}},
      {"an event without listeners reaches nobody", "event:emit", R"({"event":"other"})", true, "null"},
      {"nor one sent to another window", "event:emit_to", R"({"event":"saved","target":"second"})", true,
       "null"},
      {"one sent to the window's label does",
       "event:emit_to",
       R"({"event":"saved","target":"main"})",
       true,
       "null",
       {R"("saved" to 1 2: null)"}},
      {"a listener that stopped hears no more", "event:unlisten", R"({"event":"saved","id":1})", true,
       "null"},
      {"the other still does",
       "event:emit",
       R"({"event":"saved","payload":2})",
       true,
       "null",
       {R"("saved" to 2: 2)"}},
      {"a payload reaches them key for key as sent, \"__proto__\" and a NUL among them",
       "event:emit",
       R"({"event":"saved","payload":{"t":"a\u0000b","__proto__":{"x":1}}})",
       true,
       "null",
       {R"("saved" to 2: {"__proto__":{"x":1},"t":"a\u0000b"})"}},
      {"the window shows another document", "", "", false, ""},
      {"its listeners ended with it", "event:emit", R"({"event":"saved"})", true, "null"},
      {"and so did its image", "image:size", R"({"rid":4})", false, R"("resource id 4 is not an image")"},
      {"which is no longer there to close", "resources:close", R"({"rid":4})", false,
       R"("resource id 4 is invalid")"},
      {"the counter goes on", "event:listen", R"({"event":"saved"})", true, "5"},
      {"the new page's image is its own", "image:new", R"({"rgba":[1,2,3,4],"width":1,"height":1})", true,
       "6"},
      {"a closed image is gone", "resources:close", R"({"rid":6})", true, "null"},
      {"and cannot be closed twice", "resources:close", R"({"rid":6})", false,
       R"("resource id 6 is invalid")"},
      {"a listener needs its event", "event:listen", "{}", false, R"("argument event must be a string")"},
  };
  WindowedShell shell;
  CallPipeline pipeline(shell);
  for (const Step& step : steps) {
    shell.deliveries.clear();
    if (step.name.empty()) {
      pipeline.end_page();
      continue;
    }
    std::optional<std::pair<bool, std::string>> answered;
    pipeline.invoke_handler({step.name, step.args_text, testing::application_page(),
                             testing::answer_to([&](bool resolved, std::string json) {
                               answered.emplace(resolved, std::move(json));
                             })});
    ASSERT_TRUE(answered) << step.shows;
    EXPECT_EQ(answered->first, step.resolved) << step.shows;
    EXPECT_EQ(answered->second, step.answer) << step.shows;
    EXPECT_EQ(shell.deliveries, step.deliveries) << step.shows;
  }
}

TEST(CallPipeline, AWindowsCommandReachesTheShellByItsEnumeratorAndEveryAnswerIsUtf8) {
  struct Case {
    const char* shows;
    std::string name;
    JsonValue window_reply;
    std::string answer;
    std::vector<WindowBuiltin> reached;
  };
  const std::vector<Case> cases = {
      {"a window query",
       "window:inner_size",
       JsonValue{{"height", 760}, {"width", 1080}},
       R"({"height":760,"width":1080})",
       {WindowBuiltin::inner_size}},
      {"a web view query", "webview:webview_size", 1, "1", {WindowBuiltin::webview_size}},
      {"bytes that are not UTF-8 reach the page as U+FFFD",
       "window:title",
       std::string("Velmorant \xFF\xC3 Agent"),
       "\"Velmorant \xEF\xBF\xBD\xEF\xBF\xBD Agent\"",
       {WindowBuiltin::title}},
      {"a built-in of the core never asks the window", "path:basename", 1, "\"report\"", {}},
  };
  for (const Case& c : cases) {
    WindowedShell shell;
    shell.window_reply = c.window_reply;
    CallPipeline pipeline(shell);
    std::string answer;
    pipeline.invoke_handler({c.name, R"({"path":"/srv/report"})", testing::application_page(),
                             testing::answer_to([&](bool, std::string json) { answer = std::move(json); })});
    EXPECT_EQ(answer, c.answer) << c.shows;
    EXPECT_EQ(shell.window_commands, c.reached) << c.shows;
  }
}

// The file system reads a name up to its first NUL: such a path would name the file before it.
TEST(CallPipeline, APathHoldingANulNamesNoFile) {
  testing::TempTree tree;
  const std::string file = tree.add_file("icon", "not an image");
  const std::string args_text = R"({"path":")" + file + R"(\u0000.png"})";
  for (const char* name : {"image:from_path", "opener:reveal_item_in_dir"}) {
    std::ostringstream opener_log;
    HeadlessShell shell(opener_log);
    CallPipeline pipeline(shell);
    std::optional<std::pair<bool, std::string>> answered;
    pipeline.invoke_handler({name, args_text, testing::application_page(),
                             testing::answer_to([&](bool resolved, std::string json) {
                               answered.emplace(resolved, std::move(json));
                             })});
    ASSERT_TRUE(answered) << name;
    EXPECT_FALSE(answered->first) << name;
    EXPECT_EQ(answered->second, R"("the path holds a NUL byte, which no file name can hold")") << name;
    EXPECT_EQ(opener_log.str(), "") << name;
  }
}

TEST(CallPipeline, AScanReadsItsArgumentsInItsTaskAndAnswersFromThere) {
  struct Case {
    const char* shows;
    std::string args_text;
    std::string answer;  // a prefix
  };
  std::string deep = std::string(600, '[') + std::string(600, ']');
  const std::vector<Case> cases = {
      {"arguments too deep to read", R"({"request":)" + deep + "}",
       R"("invalid args `request` for command `scan_metadata`: recursion limit exceeded")"},
      {"arguments that are no JSON at all", "{", R"("invalid args `request` for command `scan_metadata`: )"},
      {"a request of the wrong shape", R"({"request":[1,2,3]})",
       R"("invalid args `request` for command `scan_metadata`: )"},
      {"a request without its key", "[]",
       R"("invalid args `request` for command `scan_metadata`: command scan_metadata missing required key )"
       R"(request")"},
  };
  for (const Case& c : cases) {
    std::ostringstream opener_log;
    HeadlessShell shell(opener_log);
    HeldTasks tasks;
    DispatcherServices services;
    services.tasks = &tasks;
    CallPipeline pipeline(shell, std::move(services));
    std::optional<std::string> answer;
    pipeline.invoke_handler({"scan_metadata", c.args_text, testing::application_page(),
                             testing::answer_to([&](bool, std::string json) { answer = std::move(json); })});
    EXPECT_FALSE(answer) << c.shows << ": answered before its task ran";
    ASSERT_EQ(tasks.tasks.size(), 1u) << c.shows;
    tasks.tasks.front()();
    ASSERT_TRUE(answer) << c.shows;
    EXPECT_TRUE(answer->starts_with(c.answer)) << c.shows << ": " << *answer;
  }
}

// Under a process limit, say: the scan is answered at once, as one whose service root gave no answer, and
// the process goes on answering.
TEST(CallPipeline, AScanThatGetsNoThreadIsAnsweredOnceAsAServiceRootThatGaveNoAnswer) {
  struct Case {
    const char* shows;
    std::string name;
    std::string args_text;
    bool resolved;
    std::string answer;  // the exact JSON text, or a prefix ending in "*"
  };
  const std::string no_answer =
      R"({"code":"serviceDocumentUnavailable","remediation":"Verify that the OData service root is )"
      R"(published and reachable from this workstation.","retryable":true,"status":null})";
  const std::vector<Case> cases = {
      {"a scan it would run", "scan_metadata", R"({"request":{"endpoint":"http://127.0.0.1:9/odata"}})",
       false, no_answer},
      {"one whose arguments its task would refuse", "scan_metadata", "{", false, no_answer},
      {"a command of the main thread is answered as ever", "health", "{}", true, R"({"status":"ok",*)"},
  };
  testing::ThreadStarts starts;
  starts.refuse(true);
  testing::FakeShell shell(starts.start());
  DispatcherServices services;
  services.make_http_client =
      [](const HttpClientOptions&) -> std::expected<std::unique_ptr<HttpClient>, HttpFailure> {
    ADD_FAILURE() << "a scan without a thread built a client";
    return std::unexpected(HttpFailure{HttpFailureKind::builder, "none"});
  };
  CallPipeline pipeline(shell, std::move(services));
  for (const Case& c : cases) {
    std::vector<std::pair<bool, std::string>> answers;
    pipeline.invoke_handler({c.name, c.args_text, testing::application_page(),
                             testing::answer_to([&](bool resolved, std::string json) {
                               answers.emplace_back(resolved, std::move(json));
                             })});
    ASSERT_EQ(answers.size(), 1u) << c.shows;
    EXPECT_EQ(answers[0].first, c.resolved) << c.shows;
    if (c.answer.ends_with('*')) {
      EXPECT_TRUE(answers[0].second.starts_with(c.answer.substr(0, c.answer.size() - 1)))
          << c.shows << ": " << answers[0].second;
    } else {
      EXPECT_EQ(answers[0].second, c.answer) << c.shows;
    }
  }
}

TEST(CallPipeline, AScanThatRunsOutOfMemoryIsAnsweredOnceAsOneThatCouldNotRun) {
  testing::FakeShell shell;
  InlineTaskRuntime tasks;
  DispatcherServices services;
  services.tasks = &tasks;
  services.make_http_client =
      [](const HttpClientOptions&) -> std::expected<std::unique_ptr<HttpClient>, HttpFailure> {
    throw std::bad_alloc();
  };
  CallPipeline pipeline(shell, std::move(services));
  std::vector<std::pair<bool, std::string>> answers;
  pipeline.invoke_handler({"scan_metadata", R"({"request":{"endpoint":"http://127.0.0.1:9/odata"}})",
                           testing::application_page(),
                           testing::answer_to([&](bool resolved, std::string json) {
                             answers.emplace_back(resolved, std::move(json));
                           })});
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_FALSE(answers[0].first);
  EXPECT_EQ(answers[0].second,
            R"({"code":"serviceDocumentUnavailable","remediation":"Verify that the OData service root is )"
            R"(published and reachable from this workstation.","retryable":true,"status":null})");
}

}  // namespace
}  // namespace velmorant
