#include "command_bus/local_queue.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include "bus_test_support.hpp"
#include "testing/file_modes.hpp"
#include "testing/temp_tree.hpp"

namespace velmorant {
namespace {

using testing::CapturedEvents;
using testing::mode_of;
using testing::RawDatabase;
using testing::TempTree;

const std::vector<std::string> kFullColumns = {
    "command_id",     "idempotency_key", "command_type",    "correlation_id", "payload",
    "status",         "attempt_count",   "next_attempt_at", "deadline_at",    "last_error",
    "pending_result", "created_at",      "updated_at"};

LocalCommand delivered(const std::string& id, std::string key, const std::string& now = "1700000000000") {
  LocalCommand row = testing::delivered_command(id, "WriteDocument", R"({"draftId":"d"})", now);
  row.idempotency_key = std::move(key);
  return row;
}

// Every entry under a folder, with its type and size, links not followed.
std::vector<std::string> entries_and_sizes(const std::filesystem::path& folder) {
  std::vector<std::string> out;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    const std::string name = entry.path().lexically_relative(folder);
    if (entry.is_symlink()) {
      out.push_back(name + " -> " + std::filesystem::read_symlink(entry.path()).string());
    } else if (entry.is_regular_file()) {
      out.push_back(name + " " + std::to_string(entry.file_size()));
    } else {
      out.push_back(name + "/");
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<std::string> ids(const std::vector<LocalCommand>& commands) {
  std::vector<std::string> out;
  for (const auto& command : commands) out.push_back(command.command_id);
  return out;
}

class LocalQueueFile : public ::testing::Test {
 protected:
  LocalQueue open_queue() {
    auto queue = LocalQueue::open(path);
    if (!queue) ADD_FAILURE() << queue.error().display_text();
    return std::move(*queue);
  }
  TempTree folder;
  std::string path = folder.file("command_queue.db");
};

TEST_F(LocalQueueFile, NewFileGetsTheThirteenColumnsAndReopeningChangesNothing) {
  {
    LocalQueue queue = open_queue();
    ASSERT_TRUE(queue.upsert_command(delivered("c1", "k1")));
  }
  RawDatabase raw(path);
  EXPECT_EQ(raw.column("SELECT name FROM pragma_table_info('local_commands')"), kFullColumns);
  std::string schema = raw.single("SELECT sql FROM sqlite_master WHERE name = 'local_commands'");
  {
    LocalQueue again = open_queue();
    EXPECT_EQ(ids(*again.list_pending()), std::vector<std::string>{"c1"});
  }
  EXPECT_EQ(raw.single("SELECT sql FROM sqlite_master WHERE name = 'local_commands'"), schema);
  EXPECT_EQ(raw.column("SELECT name FROM pragma_table_info('local_commands')"), kFullColumns);
}

TEST_F(LocalQueueFile, OldTableGainsTheMissingColumnsInOrderWithTheirDefaults) {
  {
    RawDatabase raw(path);
    raw.exec(
        "CREATE TABLE local_commands (command_id TEXT PRIMARY KEY, idempotency_key TEXT NOT NULL UNIQUE, "
        "command_type TEXT NOT NULL, payload TEXT NOT NULL DEFAULT '{}', status TEXT NOT NULL DEFAULT "
        "'queued', "
        "attempt_count INTEGER NOT NULL DEFAULT 0, deadline_at TEXT NOT NULL, last_error TEXT, created_at "
        "TEXT NOT "
        "NULL, updated_at TEXT NOT NULL);"
        "INSERT INTO local_commands (command_id, idempotency_key, command_type, deadline_at, created_at, "
        "updated_at) "
        "VALUES ('old', 'k-old', 'ScanMetadata', 'd', '5', '5');");
  }
  LocalQueue queue = open_queue();
  RawDatabase raw(path);
  auto columns = raw.column("SELECT name FROM pragma_table_info('local_commands')");
  ASSERT_EQ(columns.size(), 13u);
  EXPECT_EQ(std::vector<std::string>(columns.end() - 3, columns.end()),
            (std::vector<std::string>{"next_attempt_at", "pending_result", "correlation_id"}));
  auto listed = queue.list_pending();
  ASSERT_TRUE(listed) << listed.error().display_text();
  ASSERT_EQ(listed->size(), 1u);
  const LocalCommand& old = listed->front();
  EXPECT_EQ(old.status, "queued");
  EXPECT_EQ(old.next_attempt_at, "");
  EXPECT_EQ(old.pending_result, std::nullopt);
  EXPECT_EQ(old.correlation_id, "");
  EXPECT_EQ(old.payload, "{}");
}

TEST(LocalQueue, EmptyTableListsNothingCountsZeroAndKnowsNoKeyWithoutEvents) {
  CapturedEvents events;
  auto queue = LocalQueue::open_in_memory();
  ASSERT_TRUE(queue);
  EXPECT_TRUE(queue->list_pending()->empty());
  EXPECT_EQ(queue->count_pending(), 0u);
  EXPECT_FALSE(queue->exists_by_idempotency_key("k1"));
  EXPECT_FALSE(queue->exists_by_idempotency_key(""));
  EXPECT_TRUE(events.all().empty());
}

TEST_F(LocalQueueFile, PendingMeansQueuedOrDeliveredOrAStoredResult) {
  struct Case {
    const char* id;
    const char* status;
    const char* pending_result;  // SQL literal
    bool pending;
  };
  const std::vector<Case> cases = {
      {.id = "queued", .status = "queued", .pending_result = "NULL", .pending = true},
      {.id = "delivered", .status = "delivered", .pending_result = "NULL", .pending = true},
      {.id = "submitted", .status = "succeeded", .pending_result = "NULL", .pending = false},
      {.id = "failed-submitted", .status = "failed_terminal", .pending_result = "NULL", .pending = false},
      {.id = "failed-waiting", .status = "failed_terminal", .pending_result = "'{}'", .pending = true},
      {.id = "succeeded-waiting", .status = "succeeded", .pending_result = "'{}'", .pending = true},
      {.id = "other-status", .status = "Delivered", .pending_result = "NULL", .pending = false},
  };
  LocalQueue queue = open_queue();
  RawDatabase raw(path);
  int order = 100;
  std::vector<std::string> expected;
  for (const Case& row : cases) {
    raw.exec(std::string("INSERT INTO local_commands (command_id, idempotency_key, command_type, status, "
                         "deadline_at, pending_result, created_at, updated_at) VALUES ('") +
             row.id + "', 'key-" + row.id + "', 'T', '" + row.status + "', 'd', " + row.pending_result +
             ", '" + std::to_string(order++) + "', '1')");
    if (row.pending) expected.push_back(row.id);
  }
  EXPECT_EQ(ids(*queue.list_pending()), expected);
  EXPECT_EQ(queue.count_pending(), expected.size());
}

TEST(LocalQueue, ListOrderComparesCreationTimesAsText) {
  auto queue = LocalQueue::open_in_memory();
  ASSERT_TRUE(queue->upsert_command(delivered("late-short", "k1", "999")));
  ASSERT_TRUE(queue->upsert_command(delivered("early-long", "k2", "1000")));
  ASSERT_TRUE(queue->upsert_command(delivered("middle", "k3", "9980")));
  EXPECT_EQ(ids(*queue->list_pending()), (std::vector<std::string>{"early-long", "middle", "late-short"}));
}

TEST_F(LocalQueueFile, ARowThatCannotBeMappedFailsTheListButStillCountsAndCanBeSetAside) {
  struct Case {
    const char* what;
    const char* tamper;
  };
  const std::vector<Case> cases = {
      {"negative attempt count", "UPDATE local_commands SET attempt_count = -1 WHERE command_id = 'bad'"},
      {"attempt count past u32",
       "UPDATE local_commands SET attempt_count = 4294967296 WHERE command_id = 'bad'"},
      {"attempt count as text", "UPDATE local_commands SET attempt_count = 'x' WHERE command_id = 'bad'"},
      {"correlation id as blob",
       "UPDATE local_commands SET correlation_id = x'00ff' WHERE command_id = 'bad'"},
      {"deadline as blob", "UPDATE local_commands SET deadline_at = x'37' WHERE command_id = 'bad'"},
      {"last error as blob", "UPDATE local_commands SET last_error = x'00' WHERE command_id = 'bad'"},
      {"payload not UTF-8",
       "UPDATE local_commands SET payload = CAST(x'ff' AS TEXT) WHERE command_id = 'bad'"},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.what);
    std::filesystem::remove(path);
    LocalQueue queue = open_queue();
    ASSERT_TRUE(queue.upsert_command(delivered("good", "k-good", "1")));
    ASSERT_TRUE(queue.upsert_command(delivered("bad", "k-bad", "2")));
    RawDatabase(path).exec(row.tamper);
    auto listed = queue.list_pending();
    EXPECT_FALSE(listed);
    EXPECT_FALSE(queue.list_pending()) << "stays failing while the row is pending";
    EXPECT_EQ(queue.count_pending(), 2u);
    auto set_aside = queue.list_pending_rows();
    ASSERT_TRUE(set_aside) << "only SQLite's own errors fail the listing that sets rows aside";
    EXPECT_EQ(ids(set_aside->commands), std::vector<std::string>{"good"});
    ASSERT_EQ(set_aside->unreadable.size(), 1u);
    EXPECT_EQ(set_aside->unreadable[0].command_id, "bad");
    EXPECT_EQ(set_aside->unreadable[0].error.display_text(), listed.error().display_text());
  }
}

TEST(LocalQueue, MappingAcceptsTheFullUnsignedRangeOfAttempts) {
  auto queue = LocalQueue::open_in_memory();
  auto values = delivered("c1", "k1");
  values.attempt_count = 4294967295;
  ASSERT_TRUE(queue->upsert_command(values));
  auto listed = queue->list_pending();
  ASSERT_TRUE(listed) << listed.error().display_text();
  EXPECT_EQ(listed->front().attempt_count, 4294967295u);
}

TEST_F(LocalQueueFile, UpsertOfAKnownIdResetsTheRowAndKeepsWhatTheFirstInsertWrote) {
  LocalQueue queue = open_queue();
  ASSERT_TRUE(queue.upsert_command(delivered("c1", "k1", "100")));
  ASSERT_TRUE(queue.store_result("c1", "succeeded", R"({"status":"succeeded"})", "150"));
  ASSERT_TRUE(queue.record_submit_failure("c1", "boom", "160", "160"));
  LocalCommand again = testing::delivered_command("c1", "OtherType", R"({"other":1})", "200");
  again.idempotency_key = "k1";
  again.correlation_id = "corr-2";
  again.deadline_at = "deadline-2";
  ASSERT_TRUE(queue.upsert_command(again));
  auto listed = queue.list_pending();
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 1u);
  const LocalCommand& row = listed->front();
  EXPECT_EQ(row.status, "delivered");
  EXPECT_EQ(row.attempt_count, 0u);
  EXPECT_EQ(row.next_attempt_at, "200");
  EXPECT_EQ(row.last_error, std::nullopt);
  EXPECT_EQ(row.pending_result, std::nullopt);
  EXPECT_EQ(row.updated_at, "200");
  EXPECT_EQ(row.command_type, "WriteDocument");
  EXPECT_EQ(row.correlation_id, "corr-c1");
  EXPECT_EQ(row.payload, R"({"draftId":"d"})");
  EXPECT_EQ(row.deadline_at, "deadline");
  EXPECT_EQ(row.created_at, "100");
}

TEST(LocalQueue, ANewIdUnderAKnownIdempotencyKeyFails) {
  auto queue = LocalQueue::open_in_memory();
  ASSERT_TRUE(queue->upsert_command(delivered("c1", "k1")));
  auto second = queue->upsert_command(delivered("c2", "k1"));
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().kind, QueueErrorKind::sqlite);
  EXPECT_EQ(ids(*queue->list_pending()), std::vector<std::string>{"c1"});
  EXPECT_TRUE(queue->exists_by_idempotency_key("k1"));
}

TEST(LocalQueue, UpdatesFollowTheRowsLife) {
  auto queue = LocalQueue::open_in_memory();
  ASSERT_TRUE(queue->upsert_command(delivered("c1", "k1", "100")));
  ASSERT_TRUE(queue->record_submit_failure("c1", "first", "110", "111"));
  ASSERT_TRUE(queue->record_submit_failure("c1", "second", "120", "121"));
  auto row = queue->list_pending()->front();
  EXPECT_EQ(row.attempt_count, 2u);
  EXPECT_EQ(row.last_error, "second");
  EXPECT_EQ(row.next_attempt_at, "120");
  EXPECT_EQ(row.updated_at, "121");

  ASSERT_TRUE(queue->store_result("c1", "failed_terminal", "{}", "130"));
  row = queue->list_pending()->front();
  EXPECT_EQ(row.status, "failed_terminal");
  EXPECT_EQ(row.pending_result, "{}");
  EXPECT_EQ(row.last_error, std::nullopt);
  EXPECT_EQ(queue->count_pending(), 1u);

  ASSERT_TRUE(queue->mark_submitted("c1", "failed_terminal", "140"));
  EXPECT_TRUE(queue->list_pending()->empty());
  EXPECT_EQ(queue->count_pending(), 0u);
  EXPECT_TRUE(queue->exists_by_idempotency_key("k1")) << "a submitted row keeps blocking its key";
}

TEST(LocalQueue, UpdatesOfAnUnknownIdSucceedAndChangeNothing) {
  auto queue = LocalQueue::open_in_memory();
  ASSERT_TRUE(queue->upsert_command(delivered("c1", "k1", "100")));
  EXPECT_TRUE(queue->store_result("nope", "succeeded", "{}", "1"));
  EXPECT_TRUE(queue->record_submit_failure("nope", "e", "1", "1"));
  EXPECT_TRUE(queue->mark_submitted("nope", "succeeded", "1"));
  auto row = queue->list_pending()->front();
  EXPECT_EQ(row.status, "delivered");
  EXPECT_EQ(row.attempt_count, 0u);
  EXPECT_EQ(row.updated_at, "100");
}

TEST(LocalQueue, ValuesAreBoundNotSpliced) {
  auto queue = LocalQueue::open_in_memory();
  const std::string hostile = "x'); DROP TABLE local_commands; --";
  ASSERT_TRUE(queue->upsert_command(delivered(hostile, hostile)));
  EXPECT_TRUE(queue->exists_by_idempotency_key(hostile));
  EXPECT_EQ(ids(*queue->list_pending()), std::vector<std::string>{hostile});
}

TEST(LocalQueue, OpenRefusesPathsItCannotUse) {
  TempTree folder;
  struct Case {
    const char* what;
    std::string path;
    QueueErrorKind kind;
  };
  const std::vector<Case> cases = {
      {"missing folder", folder.file("absent/command_queue.db"), QueueErrorKind::sqlite},
      {"NUL character", folder.file(std::string("a\0b.db", 6)), QueueErrorKind::invalid_path},
  };
  for (const Case& row : cases) {
    auto queue = LocalQueue::open(row.path);
    ASSERT_FALSE(queue) << row.what;
    EXPECT_EQ(queue.error().kind, row.kind) << row.what;
  }
  EXPECT_FALSE(std::filesystem::exists(folder.root() / "absent"));
  EXPECT_FALSE(std::filesystem::exists(folder.root() / "a"));
}

TEST(LocalQueue, OpenRefusesAFileThatIsNotADatabase) {
  TempTree folder;
  std::string path = folder.file("command_queue.db");
  {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    std::fputs("this is not a SQLite database, only some text that is long enough to hold a header", file);
    std::fclose(file);
  }
  std::filesystem::permissions(path,
                               std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  auto queue = LocalQueue::open(path);
  ASSERT_FALSE(queue);
  EXPECT_EQ(queue.error().kind, QueueErrorKind::sqlite);
}

TEST(LocalQueue, APathThatIsNotUtf8IsOpenedAtItsVeryBytes) {
  TempTree tree;
  const std::filesystem::path folder = tree.path("caf\xE9-\xFF");
  std::filesystem::create_directory(folder);
  const std::filesystem::path path = folder / "command_queue.db";
  {
    auto queue = LocalQueue::open(path);
    ASSERT_TRUE(queue) << queue.error().display_text();
    ASSERT_TRUE(queue->upsert_command(delivered("c1", "k1")));
  }
  EXPECT_EQ(mode_of(path), "0600");
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(tree.root()))
    names.push_back(entry.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{"caf\xE9-\xFF"}) << "no look-alike folder or file beside it";
  auto again = LocalQueue::open(path);
  ASSERT_TRUE(again) << again.error().display_text();
  EXPECT_TRUE(again->exists_by_idempotency_key("k1"));
}

// What stands at data/ before the queue data/command_queue.db is opened.
struct ForeignPlaceCase {
  const char* shows;
  void (*make)(TempTree& tree);
};

// A queue of the user's own with one row, as an earlier run leaves it.
void earlier_queue(const std::filesystem::path& path) {
  auto queue = LocalQueue::open(path);
  ASSERT_TRUE(queue) << queue.error().display_text();
  ASSERT_TRUE(queue->upsert_command(delivered("c1", "k1")));
}

TEST(LocalQueue, AFolderOrFileThatIsNotTheUsersAloneIsNeverOpened) {
  const std::vector<ForeignPlaceCase> cases = {
      {"a queue that others may write",
       [](TempTree& tree) {
         tree.add_directory("data");
         earlier_queue(tree.path("data/command_queue.db"));
         std::filesystem::permissions(tree.path("data/command_queue.db"),
                                      std::filesystem::perms::others_write,
                                      std::filesystem::perm_options::add);
       }},
      {"a link to a private queue of the user's own",
       [](TempTree& tree) {
         tree.add_directory("data");
         tree.add_directory("store");
         earlier_queue(tree.path("store/command_queue.db"));
         tree.add_symlink("data/command_queue.db", tree.file("store/command_queue.db"));
       }},
      {"a dangling link at the queue's path",
       [](TempTree& tree) {
         tree.add_directory("data");
         tree.add_directory("store");
         tree.add_symlink("data/command_queue.db", tree.file("store/chosen.db"));
       }},
      {"a folder that everybody may write",
       [](TempTree& tree) {
         tree.add_directory("data");
         std::filesystem::permissions(tree.path("data"), std::filesystem::perms::all);
       }},
      {"a link at the folder's path",
       [](TempTree& tree) {
         tree.add_directory("store");
         tree.add_symlink("data", tree.file("store"));
       }},
  };
  for (const ForeignPlaceCase& c : cases) {
    SCOPED_TRACE(c.shows);
    TempTree tree;
    c.make(tree);
    auto before = entries_and_sizes(tree.root());
    auto queue = LocalQueue::open(tree.path("data/command_queue.db"));
    ASSERT_FALSE(queue) << "opened";
    EXPECT_EQ(queue.error().kind, QueueErrorKind::not_private) << queue.error().display_text();
    EXPECT_EQ(entries_and_sizes(tree.root()), before) << "nothing was made, written or followed";
  }
}

TEST(LocalQueue, InMemoryQueuesAreEmptyFullyMigratedAndPrivate) {
  auto first = LocalQueue::open_in_memory();
  ASSERT_TRUE(first);
  ASSERT_TRUE(first->upsert_command(delivered("c1", "k1")));
  auto second = LocalQueue::open_in_memory();
  ASSERT_TRUE(second);
  EXPECT_EQ(second->count_pending(), 0u);
  ASSERT_TRUE(second->upsert_command(delivered("c1", "k1")));
  EXPECT_TRUE(second->store_result("c1", "succeeded", "{}", "1"));
  EXPECT_EQ(first->count_pending(), 1u);
}

TEST_F(LocalQueueFile, TheNeverFailingQueriesRecordTheirEvents) {
  LocalQueue queue = open_queue();
  RawDatabase(path).exec("DROP TABLE local_commands");
  CapturedEvents events;
  EXPECT_EQ(queue.count_pending(), 0u);
  EXPECT_FALSE(queue.exists_by_idempotency_key("k1"));
  auto all = events.all();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].target, "velmorant_desktop::command_bus::queue");
  EXPECT_EQ(all[0].level, EventLevel::warn);
  EXPECT_EQ(all[0].message, "Failed to count pending local commands");
  EXPECT_NE(testing::field_of(all[0], "error").find("no such table"), std::string::npos);
  EXPECT_EQ(all[1].message, "Failed to check local command existence");
  EXPECT_EQ(all[1].level, EventLevel::warn);
}

TEST_F(LocalQueueFile, AWriteLockHeldPastTheBusyTimeOutFailsWritesButNotReads) {
  LocalQueue queue = open_queue();
  ASSERT_TRUE(queue.upsert_command(delivered("c1", "k1")));
  RawDatabase other(path);
  other.exec("BEGIN IMMEDIATE; UPDATE local_commands SET updated_at = '9' WHERE command_id = 'c1';");
  auto stored = queue.store_result("c1", "succeeded", "{}", "2");
  ASSERT_FALSE(stored);
  EXPECT_EQ(stored.error().sqlite_code & 0xff, SQLITE_BUSY);
  EXPECT_EQ(queue.count_pending(), 1u);
  EXPECT_EQ(queue.list_pending()->front().updated_at, "1700000000000");
  other.exec("COMMIT");
  EXPECT_TRUE(queue.store_result("c1", "succeeded", "{}", "2"));
}

TEST_F(LocalQueueFile, AWriteWaitsOutALockHeldForASecond) {
  LocalQueue queue = open_queue();
  ASSERT_TRUE(queue.upsert_command(delivered("c1", "k1")));
  RawDatabase other(path);
  other.exec("BEGIN IMMEDIATE; UPDATE local_commands SET updated_at = '9' WHERE command_id = 'c1';");
  // Well inside the busy time-out: the write waits for the other connection instead of failing.
  std::thread holder([&other] {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    other.exec("COMMIT");
  });
  auto stored = queue.store_result("c1", "succeeded", "{}", "2");
  holder.join();
  ASSERT_TRUE(stored) << stored.error().detail;
  EXPECT_EQ(queue.list_pending()->front().updated_at, "2");
}

}  // namespace
}  // namespace velmorant
