#include <gtest/gtest.h>

#include <sstream>

#include "command_bus/command_bus.hpp"
#include "platform/headless_shell.hpp"
#include "shell/dispatcher.hpp"
#include "shell/setup_app.hpp"

namespace velmorant {
namespace {

CallAnswer call_status(Dispatcher& dispatcher) {
  std::optional<CallAnswer> answer;
  EXPECT_TRUE(dispatcher.invoke_handler(
      {"get_command_bus_status", JsonValue::object(), [&](CallAnswer a) { answer = std::move(a); }}));
  return answer.value_or(CallAnswer{});
}

TEST(CommandBusStatusCommand, AnswersTheManagedBusSnapshotOrRejectsWithoutOne) {
  std::ostringstream opener_log;
  HeadlessShell shell(opener_log);
  Dispatcher dispatcher(shell);
  CallAnswer missing = call_status(dispatcher);
  EXPECT_FALSE(missing.resolved);
  EXPECT_TRUE(
      missing.json.starts_with(R"("state not managed for field `state` on command `get_command_bus_status`)"))
      << missing.json;

  auto bus = std::make_shared<CommandBus>(*LocalQueue::open_in_memory());
  bus->set_api_reachable(true);
  bus->last_heartbeat_at().with([](auto& value) { value = "2026-01-01T00:00:00Z"; });
  shell.state().manage(bus);
  CallAnswer present = call_status(dispatcher);
  EXPECT_TRUE(present.resolved);
  EXPECT_EQ(
      present.json,
      R"({"pendingCount":0,"lastHeartbeatAt":"2026-01-01T00:00:00Z","runState":"ready","apiReachable":true})");
}

// A shell whose roaming folder is whatever the test says.
class FolderShell final : public Shell {
 public:
  explicit FolderShell(std::optional<std::filesystem::path> roaming) : roaming_(std::move(roaming)) {}
  ShellWindow* find_window(std::string_view) override { return nullptr; }
  std::expected<void, std::string> open_url(std::string_view) override { return {}; }
  std::optional<std::filesystem::path> roaming_app_data_dir() override { return roaming_; }
  void dispatch(std::function<void()> task) override { task(); }

 private:
  std::optional<std::filesystem::path> roaming_;
};

TEST(ApplicationDataDir, JoinsTheIdentifierOrFallsBackToTheCurrentDirectory) {
  FolderShell resolved(std::filesystem::path("/home/u/.local/share"));
  EXPECT_EQ(application_data_dir(resolved),
            std::filesystem::path("/home/u/.local/share/com.velmorant.agent"));
  FolderShell unresolved(std::nullopt);
  EXPECT_EQ(application_data_dir(unresolved), std::filesystem::path("."));
}

}  // namespace
}  // namespace velmorant
