/*
 * Unit tests of CommandBus over a SQLite queue file or an in-memory queue. The CommandBusFile
 * fixture opens the bus on a fresh file and then a RawDatabase on the same path. Each test can
 * therefore enqueue through the bus and read or damage the stored rows directly. The tests cover
 * how enqueue stores and deduplicates rows and that the pending count changes only on
 * refresh_pending_count. They also cover the in-memory fallbacks when the file cannot be used, and
 * what the bus does once a guarded value's lock is broken.
 */
#include "command_bus/command_bus.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "bus_test_support.hpp"
#include "command_bus/message_reader.hpp"
#include "testing/temp_tree.hpp"

namespace velmorant {
namespace {

using testing::CapturedEvents;
using testing::field_of;
using testing::RawDatabase;
using testing::TempTree;

// Builds a WriteDocument command; the payload text is parsed and dereferenced, so it must be valid
// JSON.
PendingCommand command(std::string id, std::string key, std::string payload_json = R"({"draftId":"d"})") {
  return {.command_id = id,
          .command_type = "WriteDocument",
          .idempotency_key = key,
          .payload = *read_json_document(payload_json),
          .deadline_at = "deadline",
          .correlation_id = "corr-" + id};
}

class CommandBusFile : public ::testing::Test {
 protected:
  TempTree folder;
  std::string path = folder.file("command_queue.db");
  // Members initialize in order: the bus creates the file before raw connects, so RawDatabase's
  // exclusive create finds the file there and does nothing.
  std::shared_ptr<CommandBus> bus = CommandBus::open(path);
  RawDatabase raw{path};
};

TEST(CommandBusStatusReply, StartsNotReachableReadyWithNothingCounted) {
  // An in-memory queue needs no file.
  auto bus = std::make_shared<CommandBus>(*LocalQueue::open_in_memory());
  EXPECT_EQ(to_json_text(bus->status_snapshot()),
            R"({"pendingCount":0,"lastHeartbeatAt":null,"runState":"ready","apiReachable":false})");
}

TEST_F(CommandBusFile, EnqueueStoresTheDeliveredRowWithSortedPayload) {
  // Keys are out of order and 1.50 has a trailing zero. The stored text shows the payload in
  // canonical form, with keys sorted at every level and 1.50 written as 1.5.
  bus->enqueue(command("c1", "k1", R"({"b":1,"a":{"y":2,"x":1.50}})"), "1700000000123");
  auto row = raw.column(
      "SELECT command_id || '|' || idempotency_key || '|' || command_type || '|' || correlation_id || '|' || "
      "payload "
      "|| '|' || status || '|' || attempt_count || '|' || next_attempt_at || '|' || deadline_at || '|' || "
      "ifnull(last_error, 'NULL') || '|' || ifnull(pending_result, 'NULL') || '|' || created_at || '|' || "
      "updated_at "
      "FROM local_commands");
  // The given time fills next_attempt_at, created_at and updated_at; attempt_count starts at 0,
  // and last_error and pending_result are NULL.
  EXPECT_EQ(row, std::vector<std::string>{
                     "c1|k1|WriteDocument|corr-c1|{\"a\":{\"x\":1.5,\"y\":2},\"b\":1}|delivered|0|"
                     "1700000000123|deadline|NULL|NULL|1700000000123|1700000000123"});
  // The same document with keys in another order is stored as identical text, so COUNT(DISTINCT
  // payload) is 1.
  bus->enqueue(command("c2", "k2", R"({"a":{"x":1.50,"y":2},"b":1})"), "1");
  EXPECT_EQ(raw.single("SELECT COUNT(DISTINCT payload) FROM local_commands"), "1");
}

TEST_F(CommandBusFile, ASecondDeliveryOfAKeyLeavesNoTrace) {
  CapturedEvents events;
  bus->enqueue(command("c1", "k1"), "100");
  // First the same id and key with a new payload, then a new id under the same key. Neither
  // changes the row or emits an event, so a known key is dropped whatever its id or payload.
  bus->enqueue(command("c1", "k1", R"({"draftId":"changed"})"), "200");
  bus->enqueue(command("c2", "k1", "[1]"), "300");
  EXPECT_EQ(raw.column("SELECT command_id || ' ' || payload || ' ' || updated_at FROM local_commands"),
            std::vector<std::string>{"c1 {\"draftId\":\"d\"} 100"});
  EXPECT_TRUE(events.all().empty());
}

TEST_F(CommandBusFile, AKnownIdUnderANewKeyResetsThatRowToItsFirstPayload) {
  bus->enqueue(command("c1", "k1", R"({"draftId":"first"})"), "100");
  // Moves the row past delivered: a stored result, then a recorded submit failure with an error
  // and new times.
  bus->queue().with([](LocalQueue& queue) {
    ASSERT_TRUE(queue.store_result("c1", "succeeded", "{}", "110"));
    ASSERT_TRUE(queue.record_submit_failure("c1", "down", "120", "120"));
  });
  // Under a new key the row keeps its first key, payload and created_at. Status goes back to
  // delivered and attempt_count to 0, and last_error and pending_result are cleared.
  // next_attempt_at and updated_at become 200.
  bus->enqueue(command("c1", "k2", R"({"draftId":"second"})"), "200");
  EXPECT_EQ(
      raw.column(
          "SELECT idempotency_key || ' ' || payload || ' ' || status || ' ' || attempt_count || ' ' || "
          "next_attempt_at || ' ' || ifnull(last_error, 'NULL') || ' ' || ifnull(pending_result, 'NULL') "
          "|| ' ' || created_at || ' ' || updated_at FROM local_commands"),
      std::vector<std::string>{"k1 {\"draftId\":\"first\"} delivered 0 200 NULL NULL 100 200"});
}

TEST_F(CommandBusFile, TheCountShowsOnlyAfterTheRefresh) {
  bus->enqueue(command("c1", "k1"), "100");
  bus->enqueue(command("c2", "k2"), "100");
  // status_snapshot reads a cached count that enqueue does not update.
  EXPECT_EQ(bus->status_snapshot().pending_count, 0u);
  bus->refresh_pending_count();
  EXPECT_EQ(bus->status_snapshot().pending_count, 2u);
}

TEST_F(CommandBusFile, AFailedInsertIsRecordedAndNotStored) {
  // With the table gone, both the existence check and the insert fail, each with one error event,
  // and nothing is stored.
  raw.exec("DROP TABLE local_commands");
  CapturedEvents events;
  bus->enqueue(command("c1", "k1"), "100");
  auto failed = events.with_message("Failed to enqueue command locally");
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(failed[0].level, EventLevel::error);
  EXPECT_EQ(failed[0].target, "velmorant_desktop::command_bus");
  EXPECT_EQ(field_of(failed[0], "command_id"), "c1");
  EXPECT_EQ(events.with_message("Failed to check local command existence").size(), 1u);
  bus->refresh_pending_count();
  EXPECT_EQ(bus->status_snapshot().pending_count, 0u);
}

TEST(CommandBusOpen, FallsBackToMemoryWithoutNamingThePath) {
  TempTree folder;
  CapturedEvents events;
  std::string path = folder.file("missing-folder/command_queue.db");
  // The parent folder is missing, so the file cannot be opened and the bus warns and uses an
  // in-memory queue.
  auto bus = CommandBus::open(path);
  auto warned = events.with_message("Failed to open SQLite queue at path, using in-memory fallback");
  ASSERT_EQ(warned.size(), 1u);
  EXPECT_EQ(warned[0].level, EventLevel::warn);
  // The error field must not contain the temporary root.
  EXPECT_EQ(field_of(warned[0], "error").find(folder.root().string()), std::string::npos);
  bus->enqueue(command("c1", "k1"), "1");
  bus->refresh_pending_count();
  EXPECT_EQ(bus->status_snapshot().pending_count, 1u);
  // Opening creates no missing folder.
  EXPECT_FALSE(std::filesystem::exists(folder.root() / "missing-folder"));
}

// One open case: how to prepare the tree, and what standard error should show after the path.
struct RefusedPlaceCase {
  const char* shows;
  void (*make)(TempTree& tree);
  std::string said;  // on standard error after the queue's path, or nothing
};

TEST(CommandBusOpen, APlaceThatIsNotTheUsersAloneIsSaidOnceOnStandardErrorWithThePath) {
  const std::vector<RefusedPlaceCase> cases = {
      {"a folder that everybody may write",
       [](TempTree& tree) {
         tree.add_directory("data");
         // perms::all gives the folder mode 0777.
         std::filesystem::permissions(tree.path("data"), std::filesystem::perms::all);
       },
       ": the folder is writable by other users (mode 0777); the command queue is kept in memory for this "
       "run\n"},
      {"a queue that others may write",
       [](TempTree& tree) {
         tree.add_directory("data");
         tree.add_file("data/command_queue.db");
         // Mode 0606: owner and others may read and write, group nothing.
         std::filesystem::permissions(
             tree.path("data/command_queue.db"),
             std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                 std::filesystem::perms::others_read | std::filesystem::perms::others_write);
       },
       ": the file is open to other users (mode 0606); the command queue is kept in memory for this run\n"},
      {"but a folder that is missing is not the user's to mend", [](TempTree&) {}, ""},
  };
  for (const RefusedPlaceCase& c : cases) {
    SCOPED_TRACE(c.shows);
    TempTree tree;
    c.make(tree);
    const std::string path = tree.file("data/command_queue.db");
    CapturedEvents events;
    ::testing::internal::CaptureStderr();
    auto bus = CommandBus::open(path);
    const std::string said = ::testing::internal::GetCapturedStderr();
    // The expected text is the full path followed by the case's text; an empty expectation means
    // nothing was written.
    EXPECT_EQ(said, c.said.empty() ? "" : path + c.said);
    auto warned = events.with_message("Failed to open SQLite queue at path, using in-memory fallback");
    // Each case, the missing folder included, emits exactly one fallback warning.
    ASSERT_EQ(warned.size(), 1u);
    EXPECT_EQ(field_of(warned[0], "error").find(tree.root().string()), std::string::npos);
    bus->enqueue(command("c1", "k1"), "1");
    bus->refresh_pending_count();
    EXPECT_EQ(bus->status_snapshot().pending_count, 1u) << "the bus works in memory";
  }
}

TEST(CommandBusOpen, ALockHeldPastTheBusyTimeOutFallsBackToMemory) {
  TempTree folder;
  std::string path = folder.file("command_queue.db");
  { CommandBus::open(path)->enqueue(command("c1", "k1"), "1"); }
  RawDatabase holder(path);
  // The exclusive transaction holds the file's lock, so the next open waits out its busy timeout
  // and then falls back.
  holder.exec("BEGIN EXCLUSIVE");
  CapturedEvents events;
  auto bus = CommandBus::open(path);
  EXPECT_EQ(events.with_message("Failed to open SQLite queue at path, using in-memory fallback").size(), 1u);
  bus->refresh_pending_count();
  // The memory queue starts empty, so c1 in the file is not counted.
  EXPECT_EQ(bus->status_snapshot().pending_count, 0u) << "the file's row is not in the memory queue";
  holder.exec("COMMIT");
}

TEST(CommandBusLocks, ABrokenLockSkipsItsWorkAndTheSnapshotReadsTheDefault) {
  // Sets every status value first, so the final snapshot shows which ones fall back to defaults.
  auto bus = std::make_shared<CommandBus>(*LocalQueue::open_in_memory());
  bus->enqueue(command("c1", "k1"), "1");
  bus->refresh_pending_count();
  bus->last_heartbeat_at().with([](auto& value) { value = "ack-1"; });
  bus->run_state().with([](auto& value) { value = "error"; });
  bus->set_api_reachable(true);
  EXPECT_EQ(to_json_text(bus->status_snapshot()),
            R"({"pendingCount":1,"lastHeartbeatAt":"ack-1","runState":"error","apiReachable":true})");

  // An exception thrown inside with() marks the guarded value broken and still reaches the caller.
  auto break_lock = [](auto& guarded) {
    EXPECT_THROW(guarded.with([](auto&) { throw std::runtime_error("stopped abnormally"); }),
                 std::runtime_error);
    EXPECT_TRUE(guarded.broken());
  };
  break_lock(bus->queue());
  break_lock(bus->last_heartbeat_at());
  break_lock(bus->run_state());

  CapturedEvents events;
  // With the queue's lock broken, enqueue and refresh skip their work without any event, and the
  // cached count stays 1.
  bus->enqueue(command("c2", "k2"), "2");
  bus->refresh_pending_count();
  // Once broken, with() returns false and never runs the callback.
  EXPECT_FALSE(bus->queue().with([](LocalQueue&) { ADD_FAILURE() << "ran under a broken lock"; }));
  // The broken heartbeat and run state read as null and "ready". pendingCount and apiReachable,
  // whose locks were not broken, keep 1 and true.
  EXPECT_EQ(to_json_text(bus->status_snapshot()),
            R"({"pendingCount":1,"lastHeartbeatAt":null,"runState":"ready","apiReachable":true})");
  EXPECT_TRUE(events.all().empty());
}

}  // namespace
}  // namespace velmorant
