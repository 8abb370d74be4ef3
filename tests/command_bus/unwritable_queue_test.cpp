// A queue file that SQLite can open but not write: a read-only file, a read-only mount, a folder that
// refuses the journal. Such a queue must count as not opened, so that the bus works in memory instead of
// dropping every command it receives. Root writes whatever the modes say, so the tests make the file
// unwritable with read-only binds in a private mount namespace.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "bus_test_support.hpp"
#include "command_bus/command_bus.hpp"
#include "command_bus/local_queue.hpp"
#include "command_bus/message_reader.hpp"
#include "testing/private_mounts.hpp"
#include "testing/temp_tree.hpp"
#include "testing/test_data.hpp"

namespace velmorant {
namespace {

using testing::BindMount;
using testing::CapturedEvents;
using testing::delivered_command;
using testing::PrivateMounts;
using testing::TempTree;

// The queue file lives in store/; the agent is pointed at view/, which the case's binds make unwritable.
struct UnwritableView {
  const char* shows;
  std::vector<BindMount> (*binds)(const TempTree& tree);
};

const std::vector<UnwritableView> kViews = {
    {"a read-only file in a writable folder",
     [](const TempTree& tree) {
       return std::vector<BindMount>{{.source = tree.file("store/command_queue.db"),
                                      .target = tree.file("view/command_queue.db"),
                                      .read_only = true}};
     }},
    {"a read-only mount",
     [](const TempTree& tree) {
       return std::vector<BindMount>{
           {.source = tree.file("store"), .target = tree.file("view"), .read_only = true}};
     }},
    {"a writable file in a folder that refuses new files",
     [](const TempTree& tree) {
       return std::vector<BindMount>{
           {.source = tree.file("store"), .target = tree.file("view"), .read_only = true},
           {tree.file("store/command_queue.db"), tree.file("view/command_queue.db")}};
     }},
};

// A queue from an earlier run: one row whose result waits for submission.
std::string earlier_queue(const TempTree& tree) {
  std::string path = tree.file("store/command_queue.db");
  auto queue = LocalQueue::open(path);
  if (!queue) {
    ADD_FAILURE() << queue.error().display_text();
    return path;
  }
  EXPECT_TRUE(queue->upsert_command(delivered_command("earlier", "WriteDocument", "{}")));
  EXPECT_TRUE(queue->store_result("earlier", "succeeded", R"({"status":"succeeded"})", "2"));
  return path;
}

std::vector<std::string> entries(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(UnwritableQueue, CountsAsNotOpenedAndTheBusWorksInMemoryLeavingTheFileAlone) {
  for (const UnwritableView& view : kViews) {
    SCOPED_TRACE(view.shows);
    TempTree tree;
    tree.add_directory("store");
    tree.add_file("view/command_queue.db");  // where a file bind lands
    const std::string stored = earlier_queue(tree);
    const auto before = testing::read_whole_file(stored);
    ASSERT_TRUE(before) << before.error();
    const std::string path = tree.file("view/command_queue.db");
    {
      PrivateMounts mounts(view.binds(tree));
      if (!mounts.entered()) {
        std::fprintf(stderr, "skipped: no private mount namespace here (%s)\n", mounts.why_not().c_str());
        GTEST_SKIP() << "no private mount namespace here: " << mounts.why_not();
      }
      auto reader = LocalQueue::open(path);
      EXPECT_FALSE(reader) << "opened a queue it cannot write";

      CapturedEvents events;
      auto bus = CommandBus::open(path);
      EXPECT_EQ(events.with_message("Failed to open SQLite queue at path, using in-memory fallback").size(),
                1u);
      PendingCommand received{.command_id = "c1",
                              .command_type = "WriteDocument",
                              .idempotency_key = "k1",
                              .payload = *read_json_document("{}"),
                              .deadline_at = "deadline",
                              .correlation_id = "corr"};
      bus->enqueue(received, "10");
      bus->queue().with([](LocalQueue& queue) {
        EXPECT_TRUE(queue.store_result("c1", "succeeded", R"({"status":"succeeded"})", "11"));
        auto listed = queue.list_pending();
        ASSERT_TRUE(listed) << listed.error().display_text();
        ASSERT_EQ(listed->size(), 1u) << "the earlier run's row is in the file, not in memory";
        EXPECT_EQ(listed->front().command_id, "c1");
        EXPECT_EQ(listed->front().pending_result, R"({"status":"succeeded"})");
        EXPECT_TRUE(queue.mark_submitted("c1", "succeeded", "12"));
      });
      bus->refresh_pending_count();
      EXPECT_EQ(bus->status_snapshot().pending_count, 0u);
      EXPECT_TRUE(events.with_message("Failed to enqueue command locally").empty());
    }
    const auto after = testing::read_whole_file(stored);
    ASSERT_TRUE(after) << after.error();
    EXPECT_TRUE(*after == *before) << "the file's bytes changed";
    EXPECT_EQ(entries(tree.path("store")), std::vector<std::string>{"command_queue.db"});
  }
}

}  // namespace
}  // namespace velmorant
