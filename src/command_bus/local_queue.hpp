#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "command_bus/queue_error.hpp"

struct sqlite3;

namespace velmorant {

// One row of local_commands, one field per column: what a listing reads and what an upsert writes.
struct LocalCommand {
  std::string command_id;
  std::string idempotency_key;
  std::string command_type;
  std::string correlation_id;
  std::string payload;
  std::string status;
  std::uint32_t attempt_count = 0;
  std::string next_attempt_at;
  std::string deadline_at;
  std::optional<std::string> last_error;
  std::optional<std::string> pending_result;
  std::string created_at;
  std::string updated_at;
};

// A pending row that does not map to a LocalCommand, named by its command id as far as that reads.
struct UnreadableRow {
  std::string command_id;
  QueueError error;
};

// The pending rows in list order, and beside them those that cannot be read.
struct PendingRows {
  std::vector<LocalCommand> commands;
  std::vector<UnreadableRow> unreadable;
};

// The durable store of received commands and of their results until the service has accepted them. Owns
// one SQLite connection opened without SQLite's own mutex: one thread at a time. Every statement is
// prepared anew and commits by itself.
class LocalQueue {
 public:
  // A file that opens but cannot be written (a read-only file, folder or mount) fails the open, as a
  // missing folder does; a full disk does not. A file it creates is the user's alone (0600, whatever the
  // umask); a folder or file that is not the user's alone (another user's, a link, open to others) fails
  // the open as not_private, and SQLite never opens it. The path is taken byte for byte.
  static QueueResult<LocalQueue> open(const std::filesystem::path& path);
  static QueueResult<LocalQueue> open_in_memory();

  LocalQueue(LocalQueue&& other) noexcept;
  LocalQueue& operator=(LocalQueue&& other) noexcept;
  LocalQueue(const LocalQueue&) = delete;
  LocalQueue& operator=(const LocalQueue&) = delete;
  ~LocalQueue();

  QueueResult<void> ensure_schema();
  QueueResult<void> ensure_column(std::string_view column, std::string_view alter_statement);

  // Every pending row, or the first error: a row that cannot be mapped fails the whole list.
  QueueResult<std::vector<LocalCommand>> list_pending();
  // The same listing, where a row that cannot be mapped is set aside instead; only SQLite's own errors
  // fail it. Nothing is changed in the table.
  QueueResult<PendingRows> list_pending_rows();
  // Never fails: an error is recorded as an event and counts 0.
  std::uint32_t count_pending();
  // Never fails: an error is recorded as an event and answers false.
  bool exists_by_idempotency_key(std::string_view idempotency_key);

  QueueResult<void> upsert_command(const LocalCommand& values);
  QueueResult<void> store_result(std::string_view command_id, std::string_view status,
                                 std::string_view result_json, std::string_view updated_at);
  QueueResult<void> record_submit_failure(std::string_view command_id, std::string_view error_text,
                                          std::string_view next_attempt_at, std::string_view updated_at);
  QueueResult<void> mark_submitted(std::string_view command_id, std::string_view status,
                                   std::string_view updated_at);

 private:
  explicit LocalQueue(sqlite3* connection) : connection_(connection) {}
  static QueueResult<LocalQueue> open_named(const std::string& name);

  sqlite3* connection_ = nullptr;
};

}  // namespace velmorant
