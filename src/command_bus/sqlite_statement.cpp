/*
 * Wraps one SQLite prepared statement so that results come back as QueueResult values instead of
 * raw codes. prepare compiles the SQL, the bind methods fill parameters, step or run executes it,
 * and text, optional_text, integer and display_text read columns of the current row. Each failing
 * SQLite call becomes a QueueError through sqlite_error, which carries the connection's message.
 * The column readers accept only the exact storage class they name and report any other as a
 * conversion error labelled with the column's index and name. The destructor finalises the
 * statement, and a move leaves the source holding none.
 */
#include "command_bus/sqlite_statement.hpp"

#include <sqlite3.h>

#include <utility>

#include "support/return_if_error.hpp"
#include "support/text.hpp"

namespace velmorant {
namespace {

// Names a column type for conversion messages; SQLITE_NULL and any unlisted code both fall to
// Null.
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

}  // namespace

QueueError sqlite_error(sqlite3* connection, int code) {
  // Without a connection there is no per-connection message, so the generic text for the code is
  // used instead.
  std::string message = connection ? sqlite3_errmsg(connection) : sqlite3_errstr(code);
  return QueueError{QueueErrorKind::sqlite, code, std::move(message)};
}

QueueResult<SqliteStatement> SqliteStatement::prepare(sqlite3* connection, std::string_view sql) {
  sqlite3_stmt* statement = nullptr;
  // Passing the byte length means the SQL need not be NUL-terminated; with a null tail pointer
  // only the first statement in the text is compiled.
  int code = sqlite3_prepare_v2(connection, sql.data(), static_cast<int>(sql.size()), &statement, nullptr);
  if (code != SQLITE_OK) {
    // A failed prepare may leave the handle null, and finalising null is a no-op in SQLite, so
    // this call is harmless in either case.
    sqlite3_finalize(statement);
    return std::unexpected(sqlite_error(connection, code));
  }
  return SqliteStatement(connection, statement);
}

SqliteStatement::SqliteStatement(SqliteStatement&& other) noexcept
    : connection_(other.connection_), statement_(std::exchange(other.statement_, nullptr)) {}

SqliteStatement::~SqliteStatement() {
  sqlite3_finalize(statement_);
}

QueueResult<void> SqliteStatement::bind_text(int index, std::string_view text) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes, so the view may end before the statement runs.
  return check(
      sqlite3_bind_text(statement_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT));
}

QueueResult<void> SqliteStatement::bind_optional_text(int index, const std::optional<std::string>& text) {
  if (!text) return check(sqlite3_bind_null(statement_, index));
  return bind_text(index, *text);
}

QueueResult<void> SqliteStatement::bind_integer(int index, std::int64_t value) {
  return check(sqlite3_bind_int64(statement_, index, value));
}

QueueResult<bool> SqliteStatement::step() {
  int code = sqlite3_step(statement_);
  // Any code other than ROW or DONE, such as SQLITE_BUSY, becomes an error with the connection's
  // message.
  if (code == SQLITE_ROW) return true;
  if (code == SQLITE_DONE) return false;
  return std::unexpected(sqlite_error(connection_, code));
}

QueueResult<void> SqliteStatement::run() {
  while (true) {
    VELMORANT_ASSIGN_OR_RETURN(const bool has_row, step());
    if (!has_row) return {};
  }
}

QueueResult<std::string> SqliteStatement::text(int index) const {
  int type = sqlite3_column_type(statement_, index);
  if (type != SQLITE_TEXT) return std::unexpected(conversion_error(index, type));
  const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(statement_, index));
  // The byte count is read after the text pointer, the order SQLite documents because fetching
  // text can change the count; a null pointer gives an empty string.
  std::string value(bytes ? bytes : "", static_cast<std::size_t>(sqlite3_column_bytes(statement_, index)));
  if (!is_valid_utf8(value)) {
    return std::unexpected(
        QueueError{QueueErrorKind::conversion, 0, column_label(index) + " holds invalid UTF-8"});
  }
  return value;
}

QueueResult<std::optional<std::string>> SqliteStatement::optional_text(int index) const {
  // Only NULL short-circuits here; an INTEGER column still reaches text and fails there.
  if (sqlite3_column_type(statement_, index) == SQLITE_NULL) return std::optional<std::string>();
  VELMORANT_ASSIGN_OR_RETURN(std::string value, text(index));
  return std::optional<std::string>(std::move(value));
}

QueueResult<std::int64_t> SqliteStatement::integer(int index) const {
  int type = sqlite3_column_type(statement_, index);
  // No conversion is done: a REAL column holding 3.0 is an error, not 3.
  if (type != SQLITE_INTEGER) return std::unexpected(conversion_error(index, type));
  return sqlite3_column_int64(statement_, index);
}

std::string SqliteStatement::display_text(int index) const {
  switch (sqlite3_column_type(statement_, index)) {
    case SQLITE_NULL:
      return "NULL";
    case SQLITE_BLOB: {
      const auto* bytes = static_cast<const unsigned char*>(sqlite3_column_blob(statement_, index));
      const int size = sqlite3_column_bytes(statement_, index);
      static constexpr char kHex[] = "0123456789abcdef";
      // A blob prints as an SQL literal with each byte as two lower-case hex digits: bytes 0x1f
      // 0xa0 give X'1fa0', and an empty blob gives X''.
      std::string text = "X'";
      for (int i = 0; i < size; ++i) {
        text += kHex[bytes[i] >> 4];
        text += kHex[bytes[i] & 0xf];
      }
      return text + "'";
    }
    default: {
      // INTEGER, REAL and TEXT columns all take this path; SQLite renders numbers as text for this
      // call.
      const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(statement_, index));
      return utf8_lossy(std::string_view(bytes ? bytes : "",
                                         static_cast<std::size_t>(sqlite3_column_bytes(statement_, index))));
    }
  }
}

QueueResult<void> SqliteStatement::check(int code) const {
  if (code != SQLITE_OK) return std::unexpected(sqlite_error(connection_, code));
  return {};
}

std::string SqliteStatement::column_label(int index) const {
  const char* name = sqlite3_column_name(statement_, index);
  // For example, index 2 named payload gives column 2 (payload); a column without a name shows a
  // question mark.
  return "column " + std::to_string(index) + " (" + (name ? name : "?") + ")";
}

QueueError SqliteStatement::conversion_error(int index, int type) const {
  return QueueError{QueueErrorKind::conversion, 0,
                    column_label(index) + " has storage class " + std::string(storage_class_name(type))};
}

}  // namespace velmorant
