#include "shell/builtin_commands.hpp"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>

#include "platform/headless_shell.hpp"
#include "shell/call_pipeline.hpp"
#include "support/json_parse.hpp"
#include "support/json_write.hpp"
#include "testing/answer_sinks.hpp"
#include "testing/fake_shell.hpp"

namespace velmorant {
namespace {

TEST(BuiltinCommands, EachGroupHasItsCountOfCommandsAndOfGrants) {
  struct Count {
    BuiltinGroup group;
    int total;
    int granted;
  };
  const std::vector<Count> expected = {
      {BuiltinGroup::application, 15, 8}, {BuiltinGroup::event, 4, 4},  {BuiltinGroup::image, 5, 5},
      {BuiltinGroup::menu, 22, 22},       {BuiltinGroup::opener, 3, 2}, {BuiltinGroup::path, 8, 8},
      {BuiltinGroup::resources, 1, 1},    {BuiltinGroup::tray, 12, 12}, {BuiltinGroup::webview, 18, 4},
      {BuiltinGroup::window, 78, 28},
  };
  std::set<std::string> names;
  int total = 0, granted = 0;
  for (const Count& count : expected) {
    int in_group = 0, granted_in_group = 0;
    for (const BuiltinCommand& command : builtin_commands()) {
      if (command.group != count.group) continue;
      ++in_group;
      if (command.grant) ++granted_in_group;
      names.insert(command.full_name());
    }
    EXPECT_EQ(in_group, count.total) << builtin_group_name(count.group);
    EXPECT_EQ(granted_in_group, count.granted) << builtin_group_name(count.group);
    total += in_group;
    granted += granted_in_group;
  }
  EXPECT_EQ(total, 166);
  EXPECT_EQ(granted, 94);
  EXPECT_EQ(names.size(), builtin_commands().size()) << "full names are unique";
}

TEST(BuiltinCommands, EveryGrantIsWindowMainWithLocalContentAndNothingIsDenied) {
  for (const BuiltinCommand& command : builtin_commands()) {
    EXPECT_FALSE(is_denied_builtin(command)) << command.full_name();
    if (!command.grant) continue;
    ASSERT_EQ(command.grant->window_patterns.size(), 1u);
    EXPECT_EQ(command.grant->window_patterns[0], "main");
    EXPECT_TRUE(command.grant->local_content);
    EXPECT_EQ(find_builtin_command(command.full_name()), &command);
  }
}

// The catalogue is the one table of built-in commands: every granted command names what runs it (menus
// and trays excepted, which this shell has not), a refused one names nothing, and each command that needs
// the window is named exactly once, by the window's and the web view's groups only.
TEST(BuiltinCommands, EveryGrantedCommandNamesItsHandlerAndEachWindowCommandIsNamedOnce) {
  std::map<WindowBuiltin, std::vector<std::string>> named;
  for (const BuiltinCommand& command : builtin_commands()) {
    BuiltinHandler handler = command.handler;
    bool window_group = command.group == BuiltinGroup::window || command.group == BuiltinGroup::webview;
    bool unsupported_group = command.group == BuiltinGroup::menu || command.group == BuiltinGroup::tray;
    EXPECT_FALSE(handler.body() && handler.window()) << command.full_name() << " names two handlers";
    if (!command.grant || unsupported_group) {
      EXPECT_FALSE(handler.body() || handler.window()) << command.full_name() << " never runs";
      continue;
    }
    EXPECT_EQ(handler.window().has_value(), window_group) << command.full_name();
    EXPECT_EQ(handler.body() != nullptr, !window_group) << command.full_name();
    if (handler.window()) named[*handler.window()].push_back(command.full_name());
  }
  EXPECT_EQ(named.size(), kWindowBuiltinCount);
  for (const auto& [which, names] : named) EXPECT_EQ(names.size(), 1u) << names.front();
}

// A shell that records which of its built-in commands (the window's, the opener's) were reached.
class RecordingShell final : public testing::FakeShell {
 public:
  std::vector<std::string> builtins_run;  // "window" or "opener"
  std::vector<JsonValue> builtin_args;
  std::optional<BuiltinAnswer> run_window_builtin(WindowBuiltin /*which*/, const JsonValue& args,
                                                  std::string_view) override {
    builtins_run.push_back("window");
    builtin_args.push_back(args);
    return BuiltinAnswer(JsonValue("ran"));
  }
  std::expected<void, std::string> open_url(std::string_view url) override {
    builtins_run.push_back("opener");
    builtin_args.push_back(JsonValue{{"url", url}});
    return {};
  }
};

constexpr const char* kLocalPage = "http://127.0.0.1:1420/index.html";

struct CallCase {
  const char* shows;
  std::string name;
  const char* args;
  std::string label;
  std::string page;
  bool resolved;
  std::string answer;  // exact JSON, or a prefix ending in "*"
};

TEST(CallPipeline, DecidesEveryCategoryOfCall) {
  const std::string health_prefix = R"({"status":"ok","version":"0.1.0",*)";
  const std::vector<CallCase> cases = {
      {"a granted query runs", "window:inner_size", "{}", "main", kLocalPage, true, R"("ran")"},
      {"the window may not hide itself", "window:hide", "{}", "main", kLocalPage, false,
       R"("Command window:hide not allowed by ACL")"},
      {"nor close", "window:close", "{}", "main", kLocalPage, false,
       R"("Command window:close not allowed by ACL")"},
      {"nor resize", "window:set_size", "{}", "main", kLocalPage, false,
       R"("Command window:set_size not allowed by ACL")"},
      {"nor move", "window:set_position", "{}", "main", kLocalPage, false,
       R"("Command window:set_position not allowed by ACL")"},
      {"the public toggle is refused", "window:toggle_maximize", "{}", "main", kLocalPage, false,
       R"("Command window:toggle_maximize not allowed by ACL")"},
      {"the internal toggle runs", "window:internal_toggle_maximize", "{}", "main", kLocalPage, true,
       R"("ran")"},
      {"opening a path is refused", "opener:open_path", R"({"path":"/etc"})", "main", kLocalPage, false,
       R"("Command opener:open_path not allowed by ACL")"},
      {"a mailto link opens", "opener:open_url", R"({"url":"mailto:a@b.example"})", "main", kLocalPage, true,
       "null"},
      {"an https link opens", "opener:open_url", R"({"url":"https://example.com/"})", "main", kLocalPage,
       true, "null"},
      {"an ftp link is outside the scope", "opener:open_url", R"({"url":"ftp://example.com/"})", "main",
       kLocalPage, false, R"("URL ftp://example.com/ is outside the opener's scope")"},
      {"a file link is outside the scope", "opener:open_url", R"({"url":"file:///etc/passwd"})", "main",
       kLocalPage, false, R"("URL file:///etc/passwd is outside the opener's scope")"},
      {"open_url needs its url", "opener:open_url", R"({"url":7})", "main", kLocalPage, false,
       R"("invalid args `url` for command `opener:open_url`: *)"},
      {"an unknown built-in is not found", "window:fly", "{}", "main", kLocalPage, false,
       R"("Command window:fly not found")"},
      {"an unknown group is not found", "clipboard:read_text", "{}", "main", kLocalPage, false,
       R"("Command clipboard:read_text not found")"},
      {"an unknown name is not found", "Health", "{}", "main", kLocalPage, false,
       R"("Command Health not found")"},
      {"a remote page gets no built-in", "window:inner_size", "{}", "main", "https://evil.example/", false,
       R"("Command window:inner_size not allowed by ACL")"},
      {"another port is another origin", "window:title", "{}", "main", "http://127.0.0.1:14200/", false,
       R"("Command window:title not allowed by ACL")"},
      {"the local host name is another origin", "window:title", "{}", "main", "http://localhost:1420/", false,
       R"("Command window:title not allowed by ACL")"},
      {"user info does not fake the origin", "window:title", "{}", "main",
       "http://127.0.0.1:1420@evil.example/", false, R"("Command window:title not allowed by ACL")"},
      {"another window gets no built-in", "window:title", "{}", "second", kLocalPage, false,
       R"("Command window:title not allowed by ACL")"},
      {"the application's command answers the main window", "health", "{}", "main", kLocalPage, true,
       health_prefix},
      {"but not a remote page", "health", "{}", "main", "https://evil.example/", false,
       R"("Command health not allowed by ACL")"},
      {"nor a page before any load", "plan_write_package", "{}", "main", "", false,
       R"("Command plan_write_package not allowed by ACL")"},
      {"nor another window", "open_external_auth_url", R"({"url":"https://a"})", "second", kLocalPage, false,
       R"("Command open_external_auth_url not allowed by ACL")"},
  };
  for (const CallCase& c : cases) {
    RecordingShell shell;
    CallPipeline pipeline(shell);
    std::optional<std::pair<bool, std::string>> answered;
    pipeline.invoke_handler(
        {c.name, c.args, {c.label, c.page}, testing::answer_to([&](bool resolved, std::string json) {
           answered.emplace(resolved, std::move(json));
         })});
    ASSERT_TRUE(answered) << c.shows;
    EXPECT_EQ(answered->first, c.resolved) << c.shows;
    if (c.answer.ends_with('*')) {
      EXPECT_TRUE(answered->second.starts_with(c.answer.substr(0, c.answer.size() - 1)))
          << c.shows << ": " << answered->second;
    } else {
      EXPECT_EQ(answered->second, c.answer) << c.shows;
    }
    bool reached_shell = c.resolved && c.name.find(':') != std::string::npos;
    EXPECT_EQ(shell.builtins_run.size(), reached_shell ? 1u : 0u) << c.shows;
  }
}

TEST(CallPipeline, TheOpenerIsHandedTheUrlItsScopeWasCheckedOn) {
  struct Case {
    const char* url;
    std::optional<std::string> opened;
  };
  const std::vector<Case> cases = {
      {" HTTPS://Auth.Example/login ", "https://auth.example/login"},
      {"http://", std::nullopt},
      {"HTTP:", std::nullopt},
  };
  for (const Case& c : cases) {
    RecordingShell shell;
    CallPipeline pipeline(shell);
    std::string answer;
    pipeline.invoke_handler({"opener:open_url",
                             to_compact_text(JsonValue{{"url", c.url}}),
                             {"main", kLocalPage},
                             testing::answer_to([&](bool, std::string json) { answer = std::move(json); })});
    if (c.opened) {
      ASSERT_EQ(shell.builtin_args.size(), 1u) << c.url << ": " << answer;
      EXPECT_EQ(shell.builtin_args[0]["url"], *c.opened);
    } else {
      EXPECT_TRUE(shell.builtin_args.empty()) << c.url;
      EXPECT_EQ(answer,
                to_compact_text(JsonValue("URL " + std::string(c.url) + " is outside the opener's scope")));
    }
  }
}

TEST(CallPipeline, MenusAndTraysPassTheGrantButThisShellDoesNotSupportThem) {
  std::ostringstream opener_log;
  HeadlessShell shell(opener_log);
  CallPipeline pipeline(shell);
  for (std::string name : {"menu:new", "tray:set_tooltip"}) {
    std::string answer;
    pipeline.invoke_handler(
        {name, "{}", {"main", kLocalPage}, testing::answer_to([&](bool, std::string json) {
           answer = json;
         })});
    EXPECT_EQ(answer, "\"" + name + " is not supported by this shell\"");
  }
}

}  // namespace
}  // namespace velmorant
