#include "shell/setup_app.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "command_bus/command_bus.hpp"
#include "testing/fake_shell.hpp"
#include "testing/loopback_http_server.hpp"
#include "testing/signal.hpp"
#include "testing/temp_tree.hpp"
#include "testing/thread_starts.hpp"

namespace velmorant {
namespace {

// A shell whose roaming folder is the test's, and whose run time gets its threads from `start`.
class RoamingShell final : public testing::FakeShell {
 public:
  RoamingShell(std::filesystem::path roaming, ThreadStart start = start_detached_thread)
      : FakeShell(std::move(start)), roaming_(std::move(roaming)) {}
  std::optional<std::filesystem::path> roaming_app_data_dir() override { return roaming_; }

 private:
  std::filesystem::path roaming_;
};

TEST(SetupStep, ABusTaskThatGetsNoThreadRunsOnTheNextThreadTheShellGets) {
  testing::LoopbackHttpServer service;
  testing::Signal polled;  // set when the service is first polled
  service.server().Get("/api/agents/commands/pending",
                       [&](const httplib::Request&, httplib::Response& reply) {
                         polled.set();
                         reply.set_content(R"({"commands":[]})", "application/json");
                       });
  testing::TempTree tree;
  testing::ThreadStarts starts;
  starts.refuse(true);
  RoamingShell shell(tree.path("roaming"), starts.start());
  setup_app(shell, {service.url("/api"), "agent", "tenant"});
  EXPECT_EQ(starts.asked(), 1);
  EXPECT_TRUE(shell.state().find<CommandBus>()) << "the status has its bus all the same";
  EXPECT_FALSE(polled.is_set()) << "the bus ran without a thread";

  // The next task the run time gets a thread for, a scan say, brings the bus a thread of its own.
  starts.refuse(false);
  ASSERT_TRUE(shell.runtime().spawn([] {}));
  EXPECT_TRUE(polled.wait()) << "the bus task was dropped";
  shell.runtime().stop_lasting_tasks();
}

}  // namespace
}  // namespace velmorant
