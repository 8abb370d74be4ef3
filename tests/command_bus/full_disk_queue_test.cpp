// A queue whose disk is full when the bus starts: it is not a folder that cannot be written, so the bus
// keeps the queue on its file, where what the file holds is still recognised; writes fail while the space
// lacks and succeed once it is back. The disk is a small tmpfs in a private mount namespace.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "bus_test_support.hpp"
#include "command_bus/command_bus.hpp"
#include "command_bus/local_queue.hpp"
#include "command_bus/message_reader.hpp"
#include "testing/private_mounts.hpp"
#include "testing/temp_tree.hpp"

namespace velmorant {
namespace {

using testing::CapturedEvents;
using testing::delivered_command;
using testing::PrivateMounts;
using testing::TempTree;

PendingCommand received(const std::string& id, const std::string& key) {
  return {.command_id = id,
          .command_type = "WriteDocument",
          .idempotency_key = key,
          .payload = *read_json_document(R"({"draftId":"d"})"),
          .deadline_at = "deadline",
          .correlation_id = "corr-" + id};
}

// Writes `path` until the file system has no block left; false when it could not fill it.
bool fill_up(const std::string& path) {
  int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (file < 0) return false;
  const std::vector<char> block(4096, 'x');
  std::size_t total = 0;
  while (total < (64u << 20)) {  // far more than the disk holds: a file system that never fills stops it
    ssize_t wrote = ::write(file, block.data(), block.size());
    if (wrote < 0) break;
    total += static_cast<std::size_t>(wrote);
  }
  const bool full = errno == ENOSPC;
  ::close(file);
  return full;
}

TEST(FullDiskQueue, StaysOnItsFileRecognisesWhatItHoldsAndTakesWritesOnceSpaceReturns) {
  TempTree tree;
  tree.add_directory("disk");
  const std::string path = tree.file("disk/command_queue.db");
  const std::string filler = tree.file("disk/filler");
  PrivateMounts mounts({}, {{.target = tree.file("disk"), .options = "size=256k,mode=0700"}});
  if (!mounts.entered()) {
    std::fprintf(stderr, "skipped: no private mount namespace here (%s)\n", mounts.why_not().c_str());
    GTEST_SKIP() << "no private mount namespace here: " << mounts.why_not();
  }
  {
    auto earlier = LocalQueue::open(path);
    ASSERT_TRUE(earlier) << earlier.error().display_text();
    ASSERT_TRUE(earlier->upsert_command(delivered_command("c1", "WriteDocument", "{}")));
  }
  ASSERT_TRUE(fill_up(filler)) << "the small disk did not fill up";

  CapturedEvents events;
  auto bus = CommandBus::open(path);
  EXPECT_TRUE(events.with_message("Failed to open SQLite queue at path, using in-memory fallback").empty())
      << "a full disk counted as a folder that cannot be written";

  bus->enqueue(received("c1-again", "key-c1"), "10");
  EXPECT_TRUE(events.all().empty()) << "a command whose key the file holds leaves no trace";
  bus->enqueue(received("c2", "key-c2"), "11");
  EXPECT_EQ(events.with_message("Failed to enqueue command locally").size(), 1u) << "no space, no row";
  bus->queue().with([](LocalQueue& queue) {
    EXPECT_FALSE(queue.store_result("c1", "succeeded", R"({"status":"succeeded"})", "12"));
  });

  ASSERT_EQ(::unlink(filler.c_str()), 0);
  events.clear();
  bus->enqueue(received("c2", "key-c2"), "13");
  EXPECT_TRUE(events.all().empty()) << "the same command, polled again, is stored now";
  bus->queue().with([](LocalQueue& queue) {
    EXPECT_TRUE(queue.store_result("c1", "succeeded", R"({"status":"succeeded"})", "14"));
  });
  bus->refresh_pending_count();
  EXPECT_EQ(bus->status_snapshot().pending_count, 2u);

  auto reopened = LocalQueue::open(path);
  ASSERT_TRUE(reopened) << reopened.error().display_text();
  auto listed = reopened->list_pending();
  ASSERT_TRUE(listed) << listed.error().display_text();
  ASSERT_EQ(listed->size(), 2u) << "what the bus wrote is in the file";
  EXPECT_EQ(listed->at(0).command_id, "c1");
  EXPECT_EQ(listed->at(0).pending_result, R"({"status":"succeeded"})");
  EXPECT_EQ(listed->at(1).command_id, "c2");
}

}  // namespace
}  // namespace velmorant
