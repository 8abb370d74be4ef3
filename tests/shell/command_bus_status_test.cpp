#include <gtest/gtest.h>

#include <sstream>

#include "command_bus/command_bus.hpp"
#include "pipeline_calls.hpp"
#include "platform/headless_shell.hpp"
#include "shell/setup_app.hpp"
#include "testing/fake_shell.hpp"

namespace velmorant {
namespace {

CallAnswer call_status(CallPipeline& pipeline) {
  Answered answered = call_as_page(pipeline, "get_command_bus_status");
  EXPECT_TRUE(answered.taken);
  return answered.answer.value_or(CallAnswer{});
}

TEST(CommandBusStatusCommand, AnswersTheManagedBusSnapshotOrRejectsWithoutOne) {
  std::ostringstream opener_log;
  HeadlessShell shell(opener_log);
  CallPipeline pipeline(shell);
  CallAnswer missing = call_status(pipeline);
  EXPECT_FALSE(missing.resolved);
  EXPECT_TRUE(
      missing.json.starts_with(R"("state not managed for field `state` on command `get_command_bus_status`)"))
      << missing.json;

  auto bus = std::make_shared<CommandBus>(*LocalQueue::open_in_memory());
  bus->set_api_reachable(true);
  bus->last_heartbeat_at().with([](auto& value) { value = "2026-01-01T00:00:00Z"; });
  shell.state().manage(bus);
  CallAnswer present = call_status(pipeline);
  EXPECT_TRUE(present.resolved);
  EXPECT_EQ(
      present.json,
      R"({"pendingCount":0,"lastHeartbeatAt":"2026-01-01T00:00:00Z","runState":"ready","apiReachable":true})");
}

// A shell whose roaming folder is whatever the test says.
class FolderShell final : public testing::FakeShell {
 public:
  explicit FolderShell(std::optional<std::filesystem::path> roaming) : roaming_(std::move(roaming)) {}
  std::optional<std::filesystem::path> roaming_app_data_dir() override { return roaming_; }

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
