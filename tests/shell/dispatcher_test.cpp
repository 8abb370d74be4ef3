#include "shell/dispatcher.hpp"

#include <gtest/gtest.h>

#include <sstream>

#include "pipeline_calls.hpp"
#include "platform/headless_shell.hpp"
#include "platform/heap_release.hpp"
#include "platform/memory_file_system.hpp"
#include "platform/scripted_http_client.hpp"
#include "shell/window_focus.hpp"
#include "support/json_parse.hpp"
#include "testing/fake_shell.hpp"

namespace velmorant {
namespace {

Answered call(CallPipeline& pipeline, std::string name, JsonValue args = JsonValue::object()) {
  return call_as_page(pipeline, std::move(name), args);
}

class DispatcherTest : public ::testing::Test {
 protected:
  std::ostringstream opener_log;
  HeadlessShell shell{opener_log};
  CallPipeline pipeline{shell};
};

TEST_F(DispatcherTest, NamesMatchExactlyByLengthThenBytes) {
  for (std::string name :
       std::vector<std::string>{"Health", "health ", " health", "HEALTH", "", "get_command_bus_statuS",
                                std::string(34, 'a'), "build_connection_readiness_reporT"}) {
    EXPECT_FALSE(call(pipeline, name).taken) << name;
  }
  EXPECT_EQ(command_not_found("Health").json, R"("Command Health not found")");
  EXPECT_TRUE(match_command_name("get_command_bus_status"));
  EXPECT_TRUE(match_command_name("open_external_auth_url"));
}

TEST_F(DispatcherTest, HealthAnswersItsRecordInDeclaredOrder) {
  Answered answered = call(pipeline, "health", *parse_json(R"({"ignored":1})"));
  ASSERT_TRUE(answered.taken && answered.answer);
  EXPECT_TRUE(answered.answer->resolved);
  auto reply = parse_json(answered.answer->json);
  ASSERT_TRUE(reply);
  EXPECT_TRUE(answered.answer->json.starts_with(R"({"status":"ok","version":"0.1.0","checkedAtUnixMs":)"));
  EXPECT_TRUE((*reply)["checkedAtUnixMs"].is_number_unsigned());
}

TEST_F(DispatcherTest, AgentStatusListsTheFourCapabilities) {
  Answered answered = call(pipeline, "get_agent_status");
  ASSERT_TRUE(answered.answer);
  EXPECT_EQ(answered.answer->json,
            R"({"runState":"ready","capabilities":[)"
            R"({"path":"odata","available":true,"reason":"HTTP/OData path is available for configuration."},)"
            R"({"path":"epf","available":true,"reason":"External processing runner is enabled."},)"
            R"({"path":"thin-client","available":true,"reason":"Thin-client runner is enabled."},)"
            R"({"path":"windows-com","available":true,"reason":"Windows COM fallback can be configured."}],)"
            R"("localQueue":{"pendingJobs":0,"failedJobs":0}})");
}

TEST_F(DispatcherTest, FocusWithoutAWindowIsMainWindowNotFound) {
  Answered answered = call(pipeline, "focus_main_window");
  ASSERT_TRUE(answered.answer);
  EXPECT_FALSE(answered.answer->resolved);
  EXPECT_EQ(answered.answer->json, R"({"code":"MainWindowNotFound"})");
}

// A publication whose $metadata holds one catalog; the URLs asked for go to `asked`.
HttpClientFactory one_catalog_publication(std::vector<std::string>& asked) {
  return scripted_http_client_factory(
      [&asked](const HttpRequest& request) -> std::optional<ScriptedReply> {
        asked.push_back(request.url);
        if (request.url.ends_with("/$metadata"))
          return ScriptedReply{200,
                               R"(<EntityType Name="Catalog_Items"><Key><PropertyRef Name="Ref_Key"/></Key>)"
                               R"(<Property Name="Ref_Key" Type="Edm.Guid" Nullable="false"/></EntityType>)"};
        return ScriptedReply{200, "{}"};
      },
      7);
}

TEST(DispatcherServices, ScanAndPreflightReachOnlyTheInjectedNetworkAndFiles) {
  std::ostringstream opener_log;
  HeadlessShell shell{opener_log};
  InlineTaskRuntime tasks;
  std::vector<std::string> asked;
  DispatcherServices services;
  services.make_http_client = one_catalog_publication(asked);
  services.make_file_system = [] {
    auto files = std::make_unique<MemoryFileSystem>();
    files->add_file(R"(C:\1cv8\bin\1cv8c.exe)", "client");
    files->add_file(R"(C:\data\report.epf)", "epf bytes");
    files->add_directory(R"(C:\data\base)");
    return files;
  };
  services.tasks = &tasks;
  CallPipeline pipeline{shell, std::move(services)};

  Answered scanned =
      call(pipeline, "scan_metadata",
           *parse_json(R"({"request":{"endpoint":"https://host.example/odata/standard.odata"}})"));
  ASSERT_TRUE(scanned.taken && scanned.answer);
  EXPECT_TRUE(scanned.answer->resolved) << scanned.answer->json;
  EXPECT_NE(scanned.answer->json.find(R"("resourceName":"Catalog_Items")"), std::string::npos)
      << scanned.answer->json;
  EXPECT_EQ(asked, (std::vector<std::string>{"https://host.example/odata/standard.odata/",
                                             "https://host.example/odata/standard.odata/$metadata"}));

  Answered preflight = call(pipeline, "preflight_external_processing",
                            *parse_json(R"({"request":{"oneCExecutablePath":"C:\\1cv8\\bin\\1cv8c.exe",)"
                                        R"("externalProcessingPath":"C:\\data\\report.epf",)"
                                        R"("infobase":{"kind":"file","path":"C:\\data\\base"}}})"));
  ASSERT_TRUE(preflight.answer);
  EXPECT_TRUE(preflight.answer->json.starts_with(R"({"ready":true,)")) << preflight.answer->json;
}

// The reply of a scan is the last of its memory to go, so the scan counts as running until it has been
// handed on, whether the request was refused before the scan, by it, or answered with a snapshot.
TEST(DispatcherServices, AScanHoldsTheHeapInUseUntilItsAnswerIsHandedOn) {
  std::ostringstream opener_log;
  HeadlessShell shell{opener_log};
  InlineTaskRuntime tasks;
  std::vector<std::string> asked;
  DispatcherServices services;
  services.make_http_client = one_catalog_publication(asked);
  services.tasks = &tasks;
  CallPipeline pipeline{shell, std::move(services)};

  struct Case {
    const char* shows;
    const char* args;
    bool resolved;
  };
  const std::vector<Case> cases = {
      {"a request the reader refuses", R"({})", false},
      {"an endpoint the scan refuses", R"({"request":{"endpoint":" "}})", false},
      {"a snapshot", R"({"request":{"endpoint":"https://host.example/odata/"}})", true},
  };
  for (const Case& c : cases) {
    const int in_use_before = idle_heap_release().counts().in_use;
    std::optional<int> in_use_when_answered;
    std::optional<bool> resolved;
    pipeline.invoke_handler({"scan_metadata", c.args, testing::application_page(),
                             testing::answer_to([&](bool answered_resolved, std::string) {
                               in_use_when_answered = idle_heap_release().counts().in_use;
                               resolved = answered_resolved;
                             })});
    ASSERT_TRUE(in_use_when_answered) << c.shows;
    EXPECT_EQ(resolved, c.resolved) << c.shows;
    EXPECT_EQ(*in_use_when_answered, in_use_before + 1) << c.shows;
    EXPECT_EQ(idle_heap_release().counts().in_use, in_use_before) << c.shows;
  }
}

class FakeWindow : public ShellWindow {
 public:
  bool show_fails = false, focus_fails = false;
  std::vector<std::string> requests;
  std::expected<void, std::string> show() override {
    requests.push_back("show");
    if (show_fails) return std::unexpected(std::string("closed"));
    return {};
  }
  std::expected<void, std::string> set_focus() override {
    requests.push_back("focus");
    if (focus_fails) return std::unexpected(std::string("closed"));
    return {};
  }
};

class OneWindowShell : public testing::FakeShell {
 public:
  FakeWindow window;
  ShellWindow* find_window(std::string_view label) override { return label == "main" ? &window : nullptr; }
};

TEST(FocusMainWindow, ShowsThenFocusesAndStopsAtTheFirstFailure) {
  struct Case {
    const char* shows;
    bool show_fails, focus_fails;
    std::vector<std::string> requests;
    bool ok;
  };
  const std::vector<Case> cases = {
      {"both succeed", false, false, {"show", "focus"}, true},
      {"show fails: no focus request", true, false, {"show"}, false},
      {"focus fails", false, true, {"show", "focus"}, false},
  };
  for (const auto& c : cases) {
    OneWindowShell shell;
    shell.window.show_fails = c.show_fails;
    shell.window.focus_fails = c.focus_fails;
    auto result = focus_main_window(shell);
    EXPECT_EQ(result.has_value(), c.ok) << c.shows;
    if (!c.ok) {
      EXPECT_EQ(result.error().code, WindowFocusErrorCode::focus_failed) << c.shows;
    }
    EXPECT_EQ(shell.window.requests, c.requests) << c.shows;
  }
}

}  // namespace
}  // namespace velmorant
