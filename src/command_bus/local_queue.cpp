#include "command_bus/local_queue.hpp"

#include <sqlite3.h>

#include <cerrno>
#include <initializer_list>
#include <limits>
#include <utility>

#include "command_bus/bus_events.hpp"
#include "command_bus/queue_statements.hpp"
#include "command_bus/sqlite_statement.hpp"
#include "platform/private_files.hpp"
#include "support/return_if_error.hpp"

namespace velmorant {
namespace {

namespace sql = queue_statements;

// Each reads one column of a listed row into its field.
QueueResult<void> read_column(const SqliteStatement& row, int index, std::string& field) {
  VELMORANT_ASSIGN_OR_RETURN(field, row.text(index));
  return {};
}

QueueResult<void> read_column(const SqliteStatement& row, int index, std::optional<std::string>& field) {
  VELMORANT_ASSIGN_OR_RETURN(field, row.optional_text(index));
  return {};
}

QueueResult<void> read_attempt_count(const SqliteStatement& row, std::uint32_t& field) {
  VELMORANT_ASSIGN_OR_RETURN(const std::int64_t value, row.integer(6));
  if (value < 0 || value > std::numeric_limits<std::uint32_t>::max()) {
    return std::unexpected(QueueError{QueueErrorKind::out_of_range, 0,
                                      "column 6 (attempt_count) holds " + std::to_string(value)});
  }
  field = static_cast<std::uint32_t>(value);
  return {};
}

// The columns in the order the listing selects them; the first that cannot be read fails the row.
QueueResult<LocalCommand> map_row(const SqliteStatement& row) {
  LocalCommand command;
  VELMORANT_RETURN_IF_ERROR(read_column(row, 0, command.command_id));
  VELMORANT_RETURN_IF_ERROR(read_column(row, 1, command.idempotency_key));
  VELMORANT_RETURN_IF_ERROR(read_column(row, 2, command.command_type));
  VELMORANT_RETURN_IF_ERROR(read_column(row, 3, command.correlation_id));
  VELMORANT_RETURN_IF_ERROR(read_column(row, 4, command.payload));
  VELMORANT_RETURN_IF_ERROR(read_column(row, 5, command.status));
  VELMORANT_RETURN_IF_ERROR(read_attempt_count(row, command.attempt_count));
  VELMORANT_RETURN_IF_ERROR(read_column(row, 7, command.next_attempt_at));
  VELMORANT_RETURN_IF_ERROR(read_column(row, 8, command.deadline_at));
  VELMORANT_RETURN_IF_ERROR(read_column(row, 9, command.last_error));
  VELMORANT_RETURN_IF_ERROR(read_column(row, 10, command.pending_result));
  VELMORANT_RETURN_IF_ERROR(read_column(row, 11, command.created_at));
  VELMORANT_RETURN_IF_ERROR(read_column(row, 12, command.updated_at));
  return command;
}

// Runs a statement whose parameters ?1, ?2 ... are all texts, bound in that order.
QueueResult<void> run_with_texts(sqlite3* connection, std::string_view statement_text,
                                 std::initializer_list<std::string_view> texts) {
  VELMORANT_ASSIGN_OR_RETURN(SqliteStatement statement, SqliteStatement::prepare(connection, statement_text));
  int index = 1;
  for (std::string_view text : texts) VELMORANT_RETURN_IF_ERROR(statement.bind_text(index++, text));
  return statement.run();
}

// The first column of the one row a query answers, which must be an INTEGER.
QueueResult<std::int64_t> single_integer(sqlite3* connection, std::string_view statement_text) {
  VELMORANT_ASSIGN_OR_RETURN(SqliteStatement statement, SqliteStatement::prepare(connection, statement_text));
  VELMORANT_ASSIGN_OR_RETURN(const bool has_row, statement.step());
  if (!has_row) return std::unexpected(QueueError{QueueErrorKind::no_row, 0, {}});
  return statement.integer(0);
}

// Whether a failed write failed for want of space (or of the user's quota), not for want of the right.
bool out_of_space(sqlite3* connection, const QueueError& error) {
  if (error.kind != QueueErrorKind::sqlite) return false;
  if ((error.sqlite_code & 0xff) == SQLITE_FULL) return true;
  const int system_error = sqlite3_system_errno(connection);
  return system_error == ENOSPC || system_error == EDQUOT;
}

// SQLite quietly opens a file it may not write (a read-only file, folder or mount) read-only, and a folder
// that refuses the journal shows only at the first write: such a queue would drop every received command
// and could never mark a result submitted. So the open proves it can write, by writing user_version back
// unchanged; that write creates, commits and removes the journal like any other.
QueueResult<void> ensure_writable(sqlite3* connection) {
  if (sqlite3_db_readonly(connection, "main") == 1)
    return std::unexpected(sqlite_error(nullptr, SQLITE_READONLY));
  VELMORANT_ASSIGN_OR_RETURN(const std::int64_t version, single_integer(connection, sql::kReadUserVersion));
  auto written =
      run_with_texts(connection, std::string(sql::kWriteUserVersionPrefix) + std::to_string(version), {});
  // A full disk is not a file that cannot be written: the queue stays on its file, where the commands it
  // holds are still recognised, its writes fail while the space lacks and succeed once it is back.
  if (!written && out_of_space(connection, written.error())) return {};
  return written;
}

// The path's very bytes: SQLite hands them to the system as they are, so a name that is not UTF-8 is
// opened where it lies rather than at a look-alike.
QueueResult<std::string> database_file_name(const std::filesystem::path& path) {
  if (path.native().find('\0') != std::string::npos) {
    return std::unexpected(QueueError{QueueErrorKind::invalid_path, 0, "holds a NUL character"});
  }
  return path.native();
}

}  // namespace

QueueResult<LocalQueue> LocalQueue::open(const std::filesystem::path& path) {
  VELMORANT_ASSIGN_OR_RETURN(const std::string name, database_file_name(path));
  // A URI names its file only to SQLite.
  if (name.empty() || name.starts_with("file:")) return open_named(name);
  // SQLite would create the file with the umask's mode, readable by every local user; its journals take
  // the file's mode. An empty file is an empty database to SQLite. What could not be judged is not opened
  // either. The reasons name the folder or the file; the caller knows the path.
  auto place = ensure_private_file(path);
  if (!place) {
    if (place.error().refused)
      return std::unexpected(QueueError{QueueErrorKind::not_private, 0, place.error().reason});
    return std::unexpected(QueueError{QueueErrorKind::sqlite, SQLITE_CANTOPEN, place.error().reason});
  }
  // SQLite refuses a link anywhere on the path it is given; the folder's real place has none.
  return open_named(place->native());
}

QueueResult<LocalQueue> LocalQueue::open_in_memory() {
  return open_named(":memory:");
}

QueueResult<LocalQueue> LocalQueue::open_named(const std::string& name) {
  sqlite3* connection = nullptr;
  int code = sqlite3_open_v2(name.c_str(), &connection, sql::kOpenFlags, nullptr);
  if (code != SQLITE_OK) {
    QueueError error = sqlite_error(connection, code);
    sqlite3_close(connection);
    return std::unexpected(std::move(error));
  }
  // From here the queue owns the connection, so every early return closes it.
  LocalQueue queue(connection);
  if (int timeout = sqlite3_busy_timeout(connection, sql::kBusyTimeoutMs); timeout != SQLITE_OK) {
    return std::unexpected(sqlite_error(connection, timeout));
  }
  VELMORANT_RETURN_IF_ERROR(ensure_writable(connection));
  VELMORANT_RETURN_IF_ERROR(queue.ensure_schema());
  return queue;
}

LocalQueue::LocalQueue(LocalQueue&& other) noexcept
    : connection_(std::exchange(other.connection_, nullptr)) {}

LocalQueue& LocalQueue::operator=(LocalQueue&& other) noexcept {
  if (this != &other) {
    sqlite3_close(connection_);
    connection_ = std::exchange(other.connection_, nullptr);
  }
  return *this;
}

LocalQueue::~LocalQueue() {
  sqlite3_close(connection_);
}

QueueResult<void> LocalQueue::ensure_schema() {
  if (int code = sqlite3_exec(connection_, sql::kCreateTable.c_str(), nullptr, nullptr, nullptr);
      code != SQLITE_OK) {
    return std::unexpected(sqlite_error(connection_, code));
  }
  for (const sql::ColumnMigration& migration : sql::kColumnMigrations) {
    VELMORANT_RETURN_IF_ERROR(ensure_column(migration.column, migration.alter_statement));
  }
  return {};
}

QueueResult<void> LocalQueue::ensure_column(std::string_view column, std::string_view alter_statement) {
  {
    VELMORANT_ASSIGN_OR_RETURN(SqliteStatement info, SqliteStatement::prepare(connection_, sql::kTableInfo));
    while (true) {
      VELMORANT_ASSIGN_OR_RETURN(const bool has_row, info.step());
      if (!has_row) break;
      VELMORANT_ASSIGN_OR_RETURN(const std::string name, info.text(1));
      if (name == column) return {};
    }
  }
  VELMORANT_ASSIGN_OR_RETURN(SqliteStatement alter, SqliteStatement::prepare(connection_, alter_statement));
  return alter.run();
}

QueueResult<std::vector<LocalCommand>> LocalQueue::list_pending() {
  VELMORANT_ASSIGN_OR_RETURN(PendingRows listed, list_pending_rows());
  if (!listed.unreadable.empty()) return std::unexpected(std::move(listed.unreadable.front().error));
  return std::move(listed.commands);
}

QueueResult<PendingRows> LocalQueue::list_pending_rows() {
  VELMORANT_ASSIGN_OR_RETURN(SqliteStatement statement,
                             SqliteStatement::prepare(connection_, sql::kListPending));
  PendingRows listed;
  while (true) {
    VELMORANT_ASSIGN_OR_RETURN(const bool has_row, statement.step());
    if (!has_row) return listed;
    auto command = map_row(statement);
    if (command) {
      listed.commands.push_back(std::move(*command));
    } else {
      listed.unreadable.push_back({statement.display_text(0), std::move(command.error())});
    }
  }
}

std::uint32_t LocalQueue::count_pending() {
  auto count = [&]() -> QueueResult<std::uint32_t> {
    VELMORANT_ASSIGN_OR_RETURN(const std::int64_t value, single_integer(connection_, sql::kCountPending));
    if (value < 0 || value > std::numeric_limits<std::uint32_t>::max()) {
      return std::unexpected(
          QueueError{QueueErrorKind::out_of_range, 0, "COUNT(*) is " + std::to_string(value)});
    }
    return static_cast<std::uint32_t>(value);
  }();
  if (count) return *count;
  record_bus_event(bus_events::kCountFailed, {{"error", count.error().display_text()}});
  return 0;
}

bool LocalQueue::exists_by_idempotency_key(std::string_view idempotency_key) {
  auto exists = [&]() -> QueueResult<bool> {
    VELMORANT_ASSIGN_OR_RETURN(SqliteStatement statement,
                               SqliteStatement::prepare(connection_, sql::kExistsByKey));
    VELMORANT_RETURN_IF_ERROR(statement.bind_text(1, idempotency_key));
    return statement.step();
  }();
  if (exists) return *exists;
  record_bus_event(bus_events::kExistenceCheckFailed, {{"error", exists.error().display_text()}});
  return false;
}

QueueResult<void> LocalQueue::upsert_command(const LocalCommand& values) {
  VELMORANT_ASSIGN_OR_RETURN(SqliteStatement statement, SqliteStatement::prepare(connection_, sql::kUpsert));
  VELMORANT_RETURN_IF_ERROR(statement.bind_text(1, values.command_id));
  VELMORANT_RETURN_IF_ERROR(statement.bind_text(2, values.idempotency_key));
  VELMORANT_RETURN_IF_ERROR(statement.bind_text(3, values.command_type));
  VELMORANT_RETURN_IF_ERROR(statement.bind_text(4, values.correlation_id));
  VELMORANT_RETURN_IF_ERROR(statement.bind_text(5, values.payload));
  VELMORANT_RETURN_IF_ERROR(statement.bind_text(6, values.status));
  VELMORANT_RETURN_IF_ERROR(statement.bind_integer(7, values.attempt_count));
  VELMORANT_RETURN_IF_ERROR(statement.bind_text(8, values.next_attempt_at));
  VELMORANT_RETURN_IF_ERROR(statement.bind_text(9, values.deadline_at));
  VELMORANT_RETURN_IF_ERROR(statement.bind_optional_text(10, values.last_error));
  VELMORANT_RETURN_IF_ERROR(statement.bind_optional_text(11, values.pending_result));
  VELMORANT_RETURN_IF_ERROR(statement.bind_text(12, values.created_at));
  VELMORANT_RETURN_IF_ERROR(statement.bind_text(13, values.updated_at));
  return statement.run();
}

QueueResult<void> LocalQueue::store_result(std::string_view command_id, std::string_view status,
                                           std::string_view result_json, std::string_view updated_at) {
  return run_with_texts(connection_, sql::kStoreResult, {command_id, status, result_json, updated_at});
}

QueueResult<void> LocalQueue::record_submit_failure(std::string_view command_id, std::string_view error_text,
                                                    std::string_view next_attempt_at,
                                                    std::string_view updated_at) {
  return run_with_texts(connection_, sql::kRecordSubmitFailure,
                        {command_id, error_text, next_attempt_at, updated_at});
}

QueueResult<void> LocalQueue::mark_submitted(std::string_view command_id, std::string_view status,
                                             std::string_view updated_at) {
  return run_with_texts(connection_, sql::kMarkSubmitted, {command_id, status, updated_at});
}

}  // namespace velmorant
