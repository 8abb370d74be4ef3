#include "shell/setup_app.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "command_bus/command_bus.hpp"
#include "testing/fake_shell.hpp"
#include "testing/file_modes.hpp"
#include "testing/loopback_http_server.hpp"
#include "testing/signal.hpp"
#include "testing/temp_tree.hpp"
#include "testing/thread_starts.hpp"

namespace velmorant {
namespace {

using testing::mode_of;

// A shell whose roaming folder is the test's, and whose run time gets its
// threads from `start`.
class RoamingShell final : public testing::FakeShell {
 public:
  RoamingShell(std::filesystem::path roaming, ThreadStart start = start_detached_thread)
      : FakeShell(std::move(start)), roaming_(std::move(roaming)) {}
  std::optional<std::filesystem::path> roaming_app_data_dir() override { return roaming_; }

 private:
  std::filesystem::path roaming_;
};

// Nothing listens on the discard port: the bus finds the service unreachable
// and writes nothing.
AgentSettings unreachable_service() {
  return {"http://127.0.0.1:9/api", "agent", "tenant"};
}

// What stands before the setup step runs: folders and the queue file with the
// modes given.
struct Existing {
  const char* path;  // under the test's folder; the queue when it ends in ".db"
  std::string mode;  // in octal
};

struct ModeCase {
  const char* shows;
  mode_t umask;
  std::vector<Existing> existing;
  std::vector<Existing> expected;
};

TEST(SetupStep, TheFoldersAndTheQueueItCreatesAreTheUsersAloneWhateverTheUmask) {
  const std::vector<Existing> all_new = {{"home", "0700"},
                                         {"home/.local", "0700"},
                                         {"home/.local/share", "0700"},
                                         {"home/.local/share/com.velmorant.agent", "0700"},
                                         {"home/.local/share/com.velmorant.agent/command_queue.db", "0600"}};
  const std::vector<ModeCase> cases = {
      {"the usual umask", 022, {}, all_new},
      {"a umask that takes nothing away", 0, {}, all_new},
      {"a umask that takes the owner's own rights", 0277, {}, all_new},
      {"folders above that exist keep their modes",
       022,
       {{"home", "0755"}, {"home/.local", "0750"}},
       {{"home", "0755"},
        {"home/.local", "0750"},
        {"home/.local/share", "0700"},
        {"home/.local/share/com.velmorant.agent", "0700"},
        {"home/.local/share/com.velmorant.agent/command_queue.db", "0600"}}},
      {"so do the data folder and a queue from an earlier run",
       022,
       {{"home", "0755"},
        {"home/.local", "0755"},
        {"home/.local/share", "0755"},
        {"home/.local/share/com.velmorant.agent", "0755"},
        {"home/.local/share/com.velmorant.agent/command_queue.db", "0644"}},
       {{"home", "0755"},
        {"home/.local", "0755"},
        {"home/.local/share", "0755"},
        {"home/.local/share/com.velmorant.agent", "0755"},
        {"home/.local/share/com.velmorant.agent/command_queue.db", "0644"}}},
  };
  for (const ModeCase& c : cases) {
    SCOPED_TRACE(c.shows);
    testing::TempTree tree;
    for (const Existing& existing : c.existing) {
      const std::filesystem::path path = tree.path(existing.path);
      if (path.extension() == ".db") {
        ASSERT_TRUE(LocalQueue::open(path.string()));
      } else {
        std::filesystem::create_directory(path);
      }
      std::filesystem::permissions(
          path, static_cast<std::filesystem::perms>(std::stoul(existing.mode, nullptr, 8)));
    }
    RoamingShell shell(tree.path("home/.local/share"));
    {
      testing::ScopedUmask umask(c.umask);
      setup_app(shell, unreachable_service());
    }
    shell.runtime().stop_lasting_tasks();
    for (const Existing& expected : c.expected)
      EXPECT_EQ(mode_of(tree.path(expected.path)), expected.mode) << expected.path;
  }
}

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
  const int asked = starts.asked();
  setup_app(shell, {service.url("/api"), "agent", "tenant"});
  EXPECT_EQ(starts.asked(), asked + 1);
  EXPECT_TRUE(shell.state().find<CommandBus>()) << "the status has its bus all the same";
  EXPECT_FALSE(polled.is_set()) << "the bus ran without a thread";

  // The next task the run time gets a thread for, a scan say, brings the bus a
  // thread of its own.
  starts.refuse(false);
  ASSERT_TRUE(shell.runtime().spawn([] {}));
  EXPECT_TRUE(polled.wait()) << "the bus task was dropped";
  shell.runtime().stop_lasting_tasks();
}

}  // namespace
}  // namespace velmorant
