#include "command_bus/local_queue.hpp"

#include <sqlite3.h>

#include <limits>
#include <utility>

#include "command_bus/bus_events.hpp"
#include "support/text.hpp"

namespace velmorant {
namespace {

constexpr int kBusyTimeoutMs = 5000;
constexpr int kOpenFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;

constexpr const char* kCreateTable =
    "CREATE TABLE IF NOT EXISTS local_commands ( command_id TEXT PRIMARY KEY, idempotency_key TEXT NOT NULL "
    "UNIQUE, command_type TEXT NOT NULL, correlation_id TEXT NOT NULL DEFAULT '', payload TEXT NOT NULL "
    "DEFAULT "
    "'{}', status TEXT NOT NULL DEFAULT 'queued', attempt_count INTEGER NOT NULL DEFAULT 0, next_attempt_at "
    "TEXT "
    "NOT NULL DEFAULT '', deadline_at TEXT NOT NULL, last_error TEXT, pending_result TEXT, created_at TEXT "
    "NOT "
    "NULL, updated_at TEXT NOT NULL );";

struct ColumnMigration {
  std::string_view column;
  std::string_view alter_statement;
};

constexpr ColumnMigration kColumnMigrations[] = {
    {"next_attempt_at", "ALTER TABLE local_commands ADD COLUMN next_attempt_at TEXT NOT NULL DEFAULT ''"},
    {"pending_result", "ALTER TABLE local_commands ADD COLUMN pending_result TEXT"},
    {"correlation_id", "ALTER TABLE local_commands ADD COLUMN correlation_id TEXT NOT NULL DEFAULT ''"},
};

constexpr std::string_view kTableInfo = "PRAGMA table_info(local_commands)";

constexpr std::string_view kListPending =
    "SELECT command_id, idempotency_key, command_type, correlation_id, payload, status, attempt_count, "
    "next_attempt_at, deadline_at, last_error, pending_result, created_at, updated_at FROM local_commands "
    "WHERE "
    "status IN ('queued', 'delivered') OR pending_result IS NOT NULL ORDER BY created_at ASC";

constexpr std::string_view kCountPending =
    "SELECT COUNT(*) FROM local_commands WHERE status IN ('queued', 'delivered') OR pending_result IS NOT "
    "NULL";

constexpr std::string_view kExistsByKey = "SELECT 1 FROM local_commands WHERE idempotency_key = ?1";

constexpr std::string_view kUpsert =
    "INSERT INTO local_commands (command_id, idempotency_key, command_type, correlation_id, payload, status, "
    "attempt_count, next_attempt_at, deadline_at, last_error, pending_result, created_at, updated_at) VALUES "
    "(?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,?13) ON CONFLICT(command_id) DO UPDATE SET status = "
    "excluded.status, "
    "attempt_count = excluded.attempt_count, next_attempt_at = excluded.next_attempt_at, last_error = "
    "excluded.last_error, pending_result = excluded.pending_result, updated_at = excluded.updated_at";

constexpr std::string_view kStoreResult =
    "UPDATE local_commands SET status = ?2, pending_result = ?3, last_error = NULL, updated_at = ?4 WHERE "
    "command_id = ?1";

constexpr std::string_view kRecordSubmitFailure =
    "UPDATE local_commands SET last_error = ?2, next_attempt_at = ?3, updated_at = ?4, attempt_count = "
    "attempt_count + 1 WHERE command_id = ?1";

constexpr std::string_view kMarkSubmitted =
    "UPDATE local_commands SET status = ?2, pending_result = NULL, last_error = NULL, updated_at = ?3 WHERE "
    "command_id = ?1";

QueueError sqlite_error(sqlite3* connection, int code) {
  std::string message = connection ? sqlite3_errmsg(connection) : sqlite3_errstr(code);
  return QueueError{QueueErrorKind::sqlite, code, std::move(message)};
}

std::string_view storage_class_name(int type) {
  switch (type) {
    case SQLITE_INTEGER:
      return "Integer";
    case SQLITE_FLOAT:
      return "Real";
    case SQLITE_TEXT:
      return "Text";
    case SQLITE_BLOB:
      return "Blob";
    default:
      return "Null";
  }
}

// One prepared statement, finalised when it goes out of scope; never kept across calls.
class Statement {
 public:
  static QueueResult<Statement> prepare(sqlite3* connection, std::string_view sql) {
    sqlite3_stmt* statement = nullptr;
    int code = sqlite3_prepare_v2(connection, sql.data(), static_cast<int>(sql.size()), &statement, nullptr);
    if (code != SQLITE_OK) {
      sqlite3_finalize(statement);
      return std::unexpected(sqlite_error(connection, code));
    }
    return Statement(connection, statement);
  }

  Statement(Statement&& other) noexcept
      : connection_(other.connection_), statement_(std::exchange(other.statement_, nullptr)) {}
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  Statement& operator=(Statement&&) = delete;
  ~Statement() { sqlite3_finalize(statement_); }

  QueueResult<void> bind_text(int index, std::string_view text) {
    return check(
        sqlite3_bind_text(statement_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT));
  }
  QueueResult<void> bind_optional_text(int index, const std::optional<std::string>& text) {
    if (!text) return check(sqlite3_bind_null(statement_, index));
    return bind_text(index, *text);
  }
  QueueResult<void> bind_integer(int index, std::int64_t value) {
    return check(sqlite3_bind_int64(statement_, index, value));
  }

  // True while a row is available, false when done.
  QueueResult<bool> step() {
    int code = sqlite3_step(statement_);
    if (code == SQLITE_ROW) return true;
    if (code == SQLITE_DONE) return false;
    return std::unexpected(sqlite_error(connection_, code));
  }

  QueueResult<void> run() {
    while (true) {
      auto row = step();
      if (!row) return std::unexpected(std::move(row.error()));
      if (!*row) return {};
    }
  }

  QueueResult<std::string> text(int index) const {
    int type = sqlite3_column_type(statement_, index);
    if (type != SQLITE_TEXT) return std::unexpected(conversion_error(index, type));
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(statement_, index));
    std::string value(bytes ? bytes : "", static_cast<std::size_t>(sqlite3_column_bytes(statement_, index)));
    if (!is_valid_utf8(value)) {
      return std::unexpected(
          QueueError{QueueErrorKind::conversion, 0, column_label(index) + " holds invalid UTF-8"});
    }
    return value;
  }

  QueueResult<std::optional<std::string>> optional_text(int index) const {
    if (sqlite3_column_type(statement_, index) == SQLITE_NULL) return std::optional<std::string>();
    auto value = text(index);
    if (!value) return std::unexpected(std::move(value.error()));
    return std::optional<std::string>(std::move(*value));
  }

  // A column as text for a message, whatever its storage class.
  std::string display_text(int index) const {
    switch (sqlite3_column_type(statement_, index)) {
      case SQLITE_NULL:
        return "NULL";
      case SQLITE_BLOB: {
        const auto* bytes = static_cast<const unsigned char*>(sqlite3_column_blob(statement_, index));
        const int size = sqlite3_column_bytes(statement_, index);
        static constexpr char kHex[] = "0123456789abcdef";
        std::string text = "X'";
        for (int i = 0; i < size; ++i) {
          text += kHex[bytes[i] >> 4];
          text += kHex[bytes[i] & 0xf];
        }
        return text + "'";
      }
      default: {
        const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(statement_, index));
        return utf8_lossy(std::string_view(
            bytes ? bytes : "", static_cast<std::size_t>(sqlite3_column_bytes(statement_, index))));
      }
    }
  }

  QueueResult<std::int64_t> integer(int index) const {
    int type = sqlite3_column_type(statement_, index);
    if (type != SQLITE_INTEGER) return std::unexpected(conversion_error(index, type));
    return sqlite3_column_int64(statement_, index);
  }

 private:
  Statement(sqlite3* connection, sqlite3_stmt* statement) : connection_(connection), statement_(statement) {}

  QueueResult<void> check(int code) const {
    if (code != SQLITE_OK) return std::unexpected(sqlite_error(connection_, code));
    return {};
  }

  std::string column_label(int index) const {
    const char* name = sqlite3_column_name(statement_, index);
    return "column " + std::to_string(index) + " (" + (name ? name : "?") + ")";
  }

  QueueError conversion_error(int index, int type) const {
    return QueueError{QueueErrorKind::conversion, 0,
                      column_label(index) + " has storage class " + std::string(storage_class_name(type))};
  }

  sqlite3* connection_;
  sqlite3_stmt* statement_;
};

#define VELMORANT_TRY(expression)                                  \
  do {                                                             \
    if (auto velmorant_result = (expression); !velmorant_result) { \
      return std::unexpected(std::move(velmorant_result.error())); \
    }                                                              \
  } while (false)

QueueResult<LocalCommand> map_row(const Statement& row) {
  LocalCommand command;
  std::string* texts[] = {&command.command_id,     &command.idempotency_key, &command.command_type,
                          &command.correlation_id, &command.payload,         &command.status};
  for (int index = 0; index < 6; ++index) {
    auto value = row.text(index);
    if (!value) return std::unexpected(std::move(value.error()));
    *texts[index] = std::move(*value);
  }
  auto attempts = row.integer(6);
  if (!attempts) return std::unexpected(std::move(attempts.error()));
  if (*attempts < 0 || *attempts > std::numeric_limits<std::uint32_t>::max()) {
    return std::unexpected(QueueError{QueueErrorKind::out_of_range, 0,
                                      "column 6 (attempt_count) holds " + std::to_string(*attempts)});
  }
  command.attempt_count = static_cast<std::uint32_t>(*attempts);
  struct TextColumn {
    int index;
    std::string* target;
  };
  for (TextColumn column : {TextColumn{7, &command.next_attempt_at}, TextColumn{8, &command.deadline_at}}) {
    auto value = row.text(column.index);
    if (!value) return std::unexpected(std::move(value.error()));
    *column.target = std::move(*value);
  }
  auto last_error = row.optional_text(9);
  if (!last_error) return std::unexpected(std::move(last_error.error()));
  command.last_error = std::move(*last_error);
  auto pending_result = row.optional_text(10);
  if (!pending_result) return std::unexpected(std::move(pending_result.error()));
  command.pending_result = std::move(*pending_result);
  for (TextColumn column : {TextColumn{11, &command.created_at}, TextColumn{12, &command.updated_at}}) {
    auto value = row.text(column.index);
    if (!value) return std::unexpected(std::move(value.error()));
    *column.target = std::move(*value);
  }
  return command;
}

QueueResult<std::string> database_file_name(std::string_view path) {
  if (!is_valid_utf8(path))
    return std::unexpected(QueueError{QueueErrorKind::invalid_path, 0, "not valid Unicode"});
  if (path.find('\0') != std::string_view::npos) {
    return std::unexpected(QueueError{QueueErrorKind::invalid_path, 0, "holds a NUL character"});
  }
  return std::string(path);
}

}  // namespace

QueueResult<LocalQueue> LocalQueue::open(std::string_view path) {
  auto name = database_file_name(path);
  if (!name) return std::unexpected(std::move(name.error()));
  return open_named(*name);
}

QueueResult<LocalQueue> LocalQueue::open_in_memory() {
  return open_named(":memory:");
}

QueueResult<LocalQueue> LocalQueue::open_named(const std::string& name) {
  sqlite3* connection = nullptr;
  int code = sqlite3_open_v2(name.c_str(), &connection, kOpenFlags, nullptr);
  if (code != SQLITE_OK) {
    QueueError error = sqlite_error(connection, code);
    sqlite3_close(connection);
    return std::unexpected(std::move(error));
  }
  // From here the queue owns the connection, so every early return closes it.
  LocalQueue queue(connection);
  if (int timeout = sqlite3_busy_timeout(connection, kBusyTimeoutMs); timeout != SQLITE_OK) {
    return std::unexpected(sqlite_error(connection, timeout));
  }
  VELMORANT_TRY(queue.ensure_schema());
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
  if (int code = sqlite3_exec(connection_, kCreateTable, nullptr, nullptr, nullptr); code != SQLITE_OK) {
    return std::unexpected(sqlite_error(connection_, code));
  }
  for (const ColumnMigration& migration : kColumnMigrations) {
    VELMORANT_TRY(ensure_column(migration.column, migration.alter_statement));
  }
  return {};
}

QueueResult<void> LocalQueue::ensure_column(std::string_view column, std::string_view alter_statement) {
  {
    auto info = Statement::prepare(connection_, kTableInfo);
    if (!info) return std::unexpected(std::move(info.error()));
    while (true) {
      auto row = info->step();
      if (!row) return std::unexpected(std::move(row.error()));
      if (!*row) break;
      auto name = info->text(1);
      if (!name) return std::unexpected(std::move(name.error()));
      if (*name == column) return {};
    }
  }
  auto alter = Statement::prepare(connection_, alter_statement);
  if (!alter) return std::unexpected(std::move(alter.error()));
  return alter->run();
}

QueueResult<std::vector<LocalCommand>> LocalQueue::list_pending() {
  auto listed = list_pending_rows();
  if (!listed) return std::unexpected(std::move(listed.error()));
  if (!listed->unreadable.empty()) return std::unexpected(std::move(listed->unreadable.front().error));
  return std::move(listed->commands);
}

QueueResult<PendingRows> LocalQueue::list_pending_rows() {
  auto statement = Statement::prepare(connection_, kListPending);
  if (!statement) return std::unexpected(std::move(statement.error()));
  PendingRows listed;
  while (true) {
    auto row = statement->step();
    if (!row) return std::unexpected(std::move(row.error()));
    if (!*row) return listed;
    auto command = map_row(*statement);
    if (command) {
      listed.commands.push_back(std::move(*command));
    } else {
      listed.unreadable.push_back({statement->display_text(0), std::move(command.error())});
    }
  }
}

std::uint32_t LocalQueue::count_pending() {
  auto count = [&]() -> QueueResult<std::uint32_t> {
    auto statement = Statement::prepare(connection_, kCountPending);
    if (!statement) return std::unexpected(std::move(statement.error()));
    auto row = statement->step();
    if (!row) return std::unexpected(std::move(row.error()));
    if (!*row) return std::unexpected(QueueError{QueueErrorKind::no_row, 0, {}});
    auto value = statement->integer(0);
    if (!value) return std::unexpected(std::move(value.error()));
    if (*value < 0 || *value > std::numeric_limits<std::uint32_t>::max()) {
      return std::unexpected(
          QueueError{QueueErrorKind::out_of_range, 0, "COUNT(*) is " + std::to_string(*value)});
    }
    return static_cast<std::uint32_t>(*value);
  }();
  if (count) return *count;
  record_bus_event(bus_events::kCountFailed, {{"error", count.error().display_text()}});
  return 0;
}

bool LocalQueue::exists_by_idempotency_key(std::string_view idempotency_key) {
  auto exists = [&]() -> QueueResult<bool> {
    auto statement = Statement::prepare(connection_, kExistsByKey);
    if (!statement) return std::unexpected(std::move(statement.error()));
    VELMORANT_TRY(statement->bind_text(1, idempotency_key));
    return statement->step();
  }();
  if (exists) return *exists;
  record_bus_event(bus_events::kExistenceCheckFailed, {{"error", exists.error().display_text()}});
  return false;
}

QueueResult<void> LocalQueue::upsert_command(const LocalCommandValues& values) {
  auto statement = Statement::prepare(connection_, kUpsert);
  if (!statement) return std::unexpected(std::move(statement.error()));
  VELMORANT_TRY(statement->bind_text(1, values.command_id));
  VELMORANT_TRY(statement->bind_text(2, values.idempotency_key));
  VELMORANT_TRY(statement->bind_text(3, values.command_type));
  VELMORANT_TRY(statement->bind_text(4, values.correlation_id));
  VELMORANT_TRY(statement->bind_text(5, values.payload));
  VELMORANT_TRY(statement->bind_text(6, values.status));
  VELMORANT_TRY(statement->bind_integer(7, values.attempt_count));
  VELMORANT_TRY(statement->bind_text(8, values.next_attempt_at));
  VELMORANT_TRY(statement->bind_text(9, values.deadline_at));
  VELMORANT_TRY(statement->bind_optional_text(10, values.last_error));
  VELMORANT_TRY(statement->bind_optional_text(11, values.pending_result));
  VELMORANT_TRY(statement->bind_text(12, values.created_at));
  VELMORANT_TRY(statement->bind_text(13, values.updated_at));
  return statement->run();
}

QueueResult<void> LocalQueue::store_result(std::string_view command_id, std::string_view status,
                                           std::string_view result_json, std::string_view updated_at) {
  auto statement = Statement::prepare(connection_, kStoreResult);
  if (!statement) return std::unexpected(std::move(statement.error()));
  VELMORANT_TRY(statement->bind_text(1, command_id));
  VELMORANT_TRY(statement->bind_text(2, status));
  VELMORANT_TRY(statement->bind_text(3, result_json));
  VELMORANT_TRY(statement->bind_text(4, updated_at));
  return statement->run();
}

QueueResult<void> LocalQueue::record_submit_failure(std::string_view command_id, std::string_view error_text,
                                                    std::string_view next_attempt_at,
                                                    std::string_view updated_at) {
  auto statement = Statement::prepare(connection_, kRecordSubmitFailure);
  if (!statement) return std::unexpected(std::move(statement.error()));
  VELMORANT_TRY(statement->bind_text(1, command_id));
  VELMORANT_TRY(statement->bind_text(2, error_text));
  VELMORANT_TRY(statement->bind_text(3, next_attempt_at));
  VELMORANT_TRY(statement->bind_text(4, updated_at));
  return statement->run();
}

QueueResult<void> LocalQueue::mark_submitted(std::string_view command_id, std::string_view status,
                                             std::string_view updated_at) {
  auto statement = Statement::prepare(connection_, kMarkSubmitted);
  if (!statement) return std::unexpected(std::move(statement.error()));
  VELMORANT_TRY(statement->bind_text(1, command_id));
  VELMORANT_TRY(statement->bind_text(2, status));
  VELMORANT_TRY(statement->bind_text(3, updated_at));
  return statement->run();
}

}  // namespace velmorant
