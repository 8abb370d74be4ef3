/*
 * Checks where the setup step puts the command queue and its folders, and how it starts the bus,
 * using a fake shell whose roaming folder the test chooses. The first tests run setup_app under
 * different umasks, existing modes and entries made by another account, then read the modes left
 * behind. When the place is not the user's alone, setup prints the reason on standard error and
 * keeps the queue in memory. Each test calls stop_lasting_tasks after setup, before it reads
 * results. The last test checks that a bus task refused a thread runs once the shell next gets a
 * thread.
 */
#include "shell/setup_app.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <utility>

#include <string>
#include <vector>

#include "command_bus/command_bus.hpp"
#include "testing/fake_shell.hpp"
#include "testing/file_modes.hpp"
#include "testing/loopback_http_server.hpp"
#include "testing/other_account.hpp"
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
  // Threads are started detached by default; the last test passes a start it can refuse.
  RoamingShell(std::optional<std::filesystem::path> roaming, ThreadStart start = start_detached_thread)
      : FakeShell(std::move(start)), roaming_(std::move(roaming)) {}
  // nullopt stands for a system with no roaming folder, which moves the queue to the current
  // folder.
  std::optional<std::filesystem::path> roaming_app_data_dir() override { return roaming_; }

 private:
  std::optional<std::filesystem::path> roaming_;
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
  // Applied only while setup_app runs, through ScopedUmask.
  mode_t umask;
  std::vector<Existing> existing;
  std::vector<Existing> expected;
};

// New folders come out 0700 and the queue 0600 even under umask 0277, which takes away the owner's
// write bit, so the modes cannot come from the umask alone.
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
      {"so does the data folder; a queue from an earlier run that others could read is closed to them",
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
        {"home/.local/share/com.velmorant.agent/command_queue.db", "0600"}}},
  };
  for (const ModeCase& c : cases) {
    SCOPED_TRACE(c.shows);
    testing::TempTree tree;
    for (const Existing& existing : c.existing) {
      const std::filesystem::path path = tree.path(existing.path);
      // A queue is made through LocalQueue so that it is a real queue file; its mode is then set
      // the same way as a folder's.
      if (path.extension() == ".db") {
        ASSERT_TRUE(LocalQueue::open(path.string()));
      } else {
        std::filesystem::create_directory(path);
      }
      // The mode text is read in base 8, so "0755" gives 493.
      std::filesystem::permissions(
          path, static_cast<std::filesystem::perms>(std::stoul(existing.mode, nullptr, 8)));
    }
    // The roaming folder is home/.local/share, so setup must also make any missing folders above
    // it, as well as the data folder below it.
    RoamingShell shell(tree.path("home/.local/share"));
    {
      testing::ScopedUmask umask(c.umask);
      setup_app(shell, unreachable_service());
    }
    // Stopped before the modes are read and before the tree is removed.
    shell.runtime().stop_lasting_tasks();
    for (const Existing& expected : c.expected)
      EXPECT_EQ(mode_of(tree.path(expected.path)), expected.mode) << expected.path;
  }
}

// What another local account (uid and gid 65534) makes in a shared folder before the agent starts.
struct ForeignEntry {
  enum Kind { folder, file, link } kind;
  std::string path;         // under the shared folder
  mode_t mode = 0;          // of a folder or a file
  std::string target = {};  // of a link, under the shared folder
};

// Makes the entries as the other account, in a child; why not, or nothing when it could.
std::string make_as_other_account(const std::filesystem::path& shared,
                                  const std::vector<ForeignEntry>& entries) {
  std::vector<std::pair<std::string, std::string>> paths;  // made before the fork: the child only reads
  for (const ForeignEntry& entry : entries) {
    paths.emplace_back((shared / entry.path).string(), (shared / entry.target).string());
  }
  testing::OtherAccountChild child;
  // A failing step is reported through report_fd as the make step; the final empty report means
  // the entries were made.
  auto made = child.start([&](int report_fd) {
    for (std::size_t i = 0; i < entries.size(); ++i) {
      const char* path = paths[i].first.c_str();
      bool done = false;
      switch (entries[i].kind) {
        case ForeignEntry::folder:
          // mkdir uses 0700 and chmod then sets the requested mode, so the child's umask cannot
          // narrow it.
          done = ::mkdir(path, 0700) == 0 && ::chmod(path, entries[i].mode) == 0;
          break;
        case ForeignEntry::file: {
          // O_EXCL refuses an entry that already exists, so the file is the other account's own.
          int file = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
          done = file >= 0 && ::fchmod(file, entries[i].mode) == 0 && ::close(file) == 0;
          break;
        }
        case ForeignEntry::link:
          done = ::symlink(paths[i].second.c_str(), path) == 0;
          break;
      }
      if (!done) testing::fail_at(report_fd, testing::AccountStep::make);
    }
    testing::send_report(report_fd, {});
  });
  if (made) return {};
  using testing::AccountStep;
  // Failures at setgroups, setgid or setuid mean this host cannot switch to the other account,
  // which is reported as a reason to skip, not as a failure.
  switch (made.error().step) {
    case AccountStep::fork:
      return "fork failed";
    case AccountStep::setgroups:
    case AccountStep::setgid:
    case AccountStep::setuid:
      return "cannot become uid 65534 here";
    case AccountStep::make:
      return "the other account could not make its entries";
    default:
      return testing::why_not_text(made.error(), "the other account's child was lost");
  }
}

struct ForeignPlaceCase {
  const char* shows;
  std::vector<ForeignEntry> made;
  std::string said;                 // on standard error, after the queue's path
  std::vector<std::string> unused;  // under the shared folder: must hold nothing afterwards
};

TEST(SetupStep, AFolderQueueOrLinkOfAnotherAccountInASharedFolderIsNeverUsed) {
  // Entries owned by another uid can only be made as root, so the test skips for any other user.
  if (::geteuid() != 0) {
    std::fprintf(stderr, "skipped: another account's entries need root to make\n");
    GTEST_SKIP() << "another account's entries need root to make";
  }
  const std::string kept = "; the command queue is kept in memory for this run\n";
  const std::string kFolder = "com.velmorant.agent";
  const std::string kQueue = "com.velmorant.agent/command_queue.db";
  const std::vector<ForeignPlaceCase> cases = {
      {"a data folder another account made 0777",
       {{ForeignEntry::folder, kFolder, 0777}},
       ": the folder belongs to user 65534, not to this user (0)" + kept,
       {kFolder}},
      {"a queue another account made 0666 in it",
       {{ForeignEntry::folder, kFolder, 0777}, {ForeignEntry::file, kQueue, 0666}},
       ": the folder belongs to user 65534, not to this user (0)" + kept,
       {kQueue}},
      {"a link at the folder's path into the other account's folder",
       {{ForeignEntry::folder, "theirs", 0777}, {ForeignEntry::link, kFolder, 0, "theirs"}},
       ": the folder is a symbolic link" + kept,
       {"theirs"}},
      {"a dangling link at the folder's path",
       {{ForeignEntry::link, kFolder, 0, "chosen"}},
       ": the folder is a symbolic link" + kept,
       {"chosen"}},
      {"a dangling link at the queue's path",
       {{ForeignEntry::folder, kFolder, 0777}, {ForeignEntry::link, kQueue, 0, "chosen.db"}},
       ": the folder belongs to user 65534, not to this user (0)" + kept,
       {"chosen.db"}},
  };
  for (const ForeignPlaceCase& c : cases) {
    SCOPED_TRACE(c.shows);
    testing::TempTree tree;
    // The shared folder is made 1777, writable by all with the sticky bit, so the other account
    // can create entries in it.
    std::filesystem::permissions(tree.root(),
                                 std::filesystem::perms::all | std::filesystem::perms::sticky_bit);
    // A host where the other account cannot be used skips the test rather than failing it.
    if (std::string why_not = make_as_other_account(tree.root(), c.made); !why_not.empty()) {
      std::fprintf(stderr, "skipped: %s\n", why_not.c_str());
      GTEST_SKIP() << why_not;
    }
    RoamingShell shell(tree.root());
    ::testing::internal::CaptureStderr();
    setup_app(shell, unreachable_service());
    const std::string said = ::testing::internal::GetCapturedStderr();
    shell.runtime().stop_lasting_tasks();
    // Standard error must hold the queue's path and then the case's reason, in every case,
    // including those where a link stands in the way.
    EXPECT_EQ(said, tree.file(kQueue) + c.said);
    // Every unused entry must be as the other account left it: a folder empty, a file zero bytes,
    // and a link's target never made. symlink_status keeps a link from being followed.
    for (const std::string& unused : c.unused) {
      const std::filesystem::path path = tree.path(unused);
      if (std::filesystem::is_directory(std::filesystem::symlink_status(path))) {
        EXPECT_TRUE(std::filesystem::is_empty(path)) << unused << " was written into";
      } else if (std::filesystem::is_regular_file(std::filesystem::symlink_status(path))) {
        EXPECT_EQ(std::filesystem::file_size(path), 0u) << unused << " was written";
      } else {
        EXPECT_EQ(mode_of(path), "none") << unused << " was made";
      }
    }
    // Even with the queue in memory, the bus is registered in the shell state and reports ready.
    auto bus = shell.state().find<CommandBus>();
    ASSERT_TRUE(bus);
    EXPECT_EQ(bus->status_snapshot().run_state, "ready");
  }
}

// The same 1777 shared folder is accepted when this user makes the data folder: nothing is printed
// and both modes are private.
TEST(SetupStep, AFolderOfTheUsersOwnInASharedFolderKeepsTheQueue) {
  testing::TempTree tree;
  std::filesystem::permissions(tree.root(), std::filesystem::perms::all | std::filesystem::perms::sticky_bit);
  RoamingShell shell(tree.root());
  ::testing::internal::CaptureStderr();
  setup_app(shell, unreachable_service());
  const std::string said = ::testing::internal::GetCapturedStderr();
  shell.runtime().stop_lasting_tasks();
  EXPECT_EQ(said, "");
  EXPECT_EQ(mode_of(tree.path("com.velmorant.agent")), "0700");
  EXPECT_EQ(mode_of(tree.path("com.velmorant.agent/command_queue.db")), "0600");
}

struct CurrentFolderCase {
  const char* shows;
  std::filesystem::perms mode;
  std::string said;        // on standard error
  std::string queue_mode;  // of ./command_queue.db afterwards
};

TEST(SetupStep, WithoutARoamingFolderTheQueueIsInTheCurrentFolderOnlyWhenThatIsTheUsersAlone) {
  using std::filesystem::perms;
  // In the case like /tmp, the folder's mode is printed in octal and no queue file is left, which
  // mode_of reports as "none".
  const std::vector<CurrentFolderCase> cases = {
      {"a current folder of the user's own", perms::owner_all, "", "0600"},
      {"a current folder that everybody may write, as /tmp", perms::all | perms::sticky_bit,
       "./command_queue.db: the folder is writable by other users (mode 1777); the command queue is kept in "
       "memory for this run\n",
       "none"},
  };
  for (const CurrentFolderCase& c : cases) {
    SCOPED_TRACE(c.shows);
    testing::TempTree tree;
    std::filesystem::permissions(tree.root(), c.mode);
    RoamingShell shell(std::nullopt);
    std::string said;
    {
      // The working directory is restored when here leaves scope, before the queue's mode is read.
      testing::ScopedWorkingDirectory here(tree.root());
      ::testing::internal::CaptureStderr();
      setup_app(shell, unreachable_service());
      said = ::testing::internal::GetCapturedStderr();
    }
    shell.runtime().stop_lasting_tasks();
    EXPECT_EQ(said, c.said);
    EXPECT_EQ(mode_of(tree.path("command_queue.db")), c.queue_mode);
  }
}

TEST(SetupStep, ABusTaskThatGetsNoThreadRunsOnTheNextThreadTheShellGets) {
  testing::LoopbackHttpServer service;
  testing::Signal polled;  // set when the service is first polled
  // The handler answers with an empty command list and sets polled on the first request.
  service.server().Get("/api/agents/commands/pending",
                       [&](const httplib::Request&, httplib::Response& reply) {
                         polled.set();
                         reply.set_content(R"({"commands":[]})", "application/json");
                       });
  testing::TempTree tree;
  testing::ThreadStarts starts;
  // Every thread request fails until refuse(false), the one setup makes for the bus included.
  starts.refuse(true);
  RoamingShell shell(tree.path("roaming"), starts.start());
  // The shell may already have asked for threads when it was built; counting from here isolates
  // the request made by setup.
  const int asked = starts.asked();
  setup_app(shell, {service.url("/api"), "agent", "tenant"});
  // Setup asks exactly once, for the bus task, and still registers the bus after the refusal.
  EXPECT_EQ(starts.asked(), asked + 1);
  EXPECT_TRUE(shell.state().find<CommandBus>()) << "the status has its bus all the same";
  EXPECT_FALSE(polled.is_set()) << "the bus ran without a thread";

  // The next task the run time gets a thread for, a scan say, brings the bus a
  // thread of its own.
  starts.refuse(false);
  // An empty task is enough: getting a thread for it must also start the bus task that was held
  // back, and that task polls the service.
  ASSERT_TRUE(shell.runtime().spawn([] {}));
  EXPECT_TRUE(polled.wait()) << "the bus task was dropped";
  shell.runtime().stop_lasting_tasks();
}

}  // namespace
}  // namespace velmorant
