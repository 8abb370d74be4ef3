#include "shell/agent_run.hpp"

#include <gtest/gtest.h>
#include <pthread.h>

#include <sstream>
#include <thread>

#include "testing/answer_sinks.hpp"
#include "testing/fake_shell.hpp"
#include "testing/temp_tree.hpp"

namespace velmorant {
namespace {

class FakeDesktopShell final : public testing::FakeShell {
 public:
  explicit FakeDesktopShell(std::filesystem::path roaming) : roaming_(std::move(roaming)) {}
  std::optional<std::filesystem::path> roaming_app_data_dir() override { return roaming_; }

 private:
  std::filesystem::path roaming_;
};

TEST(AgentRun, OpensTheConfiguredWindowAndEndsWithZeroWhenItCloses) {
  DesktopWindowConfig seen;
  std::vector<std::string> answers;
  testing::TempTree folder;
  std::filesystem::path roaming = folder.path("roaming");
  // Nothing listens on the discard port: the bus started by the setup step finds the service unreachable.
  AgentSettings settings{"http://127.0.0.1:9/api", "agent", "tenant"};
  auto runner = [&](const DesktopWindowConfig& config,
                    DesktopHandlers& handlers) -> std::expected<void, std::string> {
    seen = config;
    FakeDesktopShell shell(roaming);
    handlers.on_ready(shell);
    for (std::string name : {"health", "get_command_bus_status"}) {
      handlers.on_page_call(shell,
                            {name,
                             "{}",
                             {"main", "http://127.0.0.1:1420/index.html"},
                             testing::answer_to([&](bool, std::string json) { answers.push_back(json); })});
    }
    // What the setup step started ends before the test does: a bus task left running would meet the exit
    // handlers of the libraries it uses (OpenSSL's, say) while it builds its client or sends a request.
    shell.runtime().stop_lasting_tasks();
    return {};
  };
  std::ostringstream errors;
  EXPECT_EQ(run(settings, runner, errors), 0);
  EXPECT_EQ(errors.str(), "");
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_TRUE(answers[0].starts_with(R"({"status":"ok")"));
  // The setup step ran when the window was ready: the bus is managed state and its queue file exists.
  EXPECT_TRUE(answers[1].starts_with(R"({"pendingCount":0,)")) << answers[1];
  EXPECT_TRUE(std::filesystem::exists(roaming / "com.velmorant.agent" / "command_queue.db"));

  EXPECT_EQ(seen.label, "main");
  EXPECT_EQ(seen.title, "Velmorant Agent");
  EXPECT_EQ(seen.url, "http://127.0.0.1:1420/index.html");
  EXPECT_EQ(std::tie(seen.width, seen.height, seen.min_width, seen.min_height),
            std::tuple(1080, 760, 800, 560));
  EXPECT_EQ(seen.content_security_policy,
            "default-src 'self'; connect-src 'self' http://127.0.0.1:* http://localhost:* https://*:*; "
            "img-src 'self' data:; style-src 'self' 'unsafe-inline'");
  EXPECT_EQ(seen.app_identifier, "com.velmorant.agent");
  EXPECT_EQ(seen.app_version, "0.1.0");
  ASSERT_EQ(std::tie(seen.icon_width, seen.icon_height), std::tuple(32, 32));
  ASSERT_EQ(seen.icon_rgba.size(), 4096u);
  for (std::size_t i = 0; i < seen.icon_rgba.size(); i += 4) {
    ASSERT_EQ(std::vector<std::uint8_t>(seen.icon_rgba.begin() + i, seen.icon_rgba.begin() + i + 4),
              (std::vector<std::uint8_t>{24, 92, 120, 255}))
        << "pixel " << i / 4;
  }
}

TEST(AgentRun, StartUpFailuresEndWith101AndTheirMessage) {
  auto never_runs = [](const DesktopWindowConfig&, DesktopHandlers&) -> std::expected<void, std::string> {
    ADD_FAILURE() << "the window must not open";
    return {};
  };
  auto no_display = [](const DesktopWindowConfig&, DesktopHandlers&) -> std::expected<void, std::string> {
    return std::unexpected(std::string("cannot open the display"));
  };
  auto broken_context = []() -> std::expected<AppContext, std::string> {
    return std::unexpected("bad version");
  };

  std::ostringstream errors;
  EXPECT_EQ(run(AgentSettings{}, never_runs, errors, broken_context), 101);
  EXPECT_EQ(errors.str(), "the generated application context failed during its creation\n");

  errors.str("");
  EXPECT_EQ(run(AgentSettings{}, no_display, errors), 101);
  EXPECT_EQ(errors.str(), "failed to run Velmorant desktop agent: cannot open the display\n");
}

TEST(AgentRun, TheContextIsBuiltOnAThreadWithAnEightMebibyteStack) {
  std::thread::id builder;
  std::size_t stack = 0;
  auto built = build_context_on_thread([&]() -> std::expected<AppContext, std::string> {
    builder = std::this_thread::get_id();
    pthread_attr_t attributes;
    pthread_getattr_np(pthread_self(), &attributes);
    pthread_attr_getstacksize(&attributes, &stack);
    pthread_attr_destroy(&attributes);
    return generate_context();
  });
  ASSERT_TRUE(built);
  EXPECT_NE(builder, std::this_thread::get_id());
  EXPECT_GE(stack, 8u * 1024 * 1024);
  EXPECT_EQ(built->windows.size(), 1u);
  EXPECT_EQ(built->package.version, (SemanticVersion{0, 1, 0}));
}

TEST(SemanticVersion, ParsesThreeNumbersOnly) {
  struct Case {
    const char* text;
    bool parses;
  };
  const std::vector<Case> cases = {{"0.1.0", true},    {"10.20.30", true}, {"0.1", false}, {"01.1.0", false},
                                   {"0.1.0.0", false}, {"a.b.c", false},   {"", false}};
  for (const Case& c : cases) EXPECT_EQ(parse_semantic_version(c.text).has_value(), c.parses) << c.text;
}

}  // namespace
}  // namespace velmorant
