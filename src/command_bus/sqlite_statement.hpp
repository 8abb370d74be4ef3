#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "command_bus/queue_error.hpp"

struct sqlite3;
struct sqlite3_stmt;

namespace velmorant {

// SQLite's error for a failed call: the connection's message, or the code's own text without one.
QueueError sqlite_error(sqlite3* connection, int code);

// One prepared statement, finalised when it goes out of scope; never kept across calls.
class SqliteStatement {
 public:
  static QueueResult<SqliteStatement> prepare(sqlite3* connection, std::string_view sql);

  SqliteStatement(SqliteStatement&& other) noexcept;
  SqliteStatement(const SqliteStatement&) = delete;
  SqliteStatement& operator=(const SqliteStatement&) = delete;
  SqliteStatement& operator=(SqliteStatement&&) = delete;
  ~SqliteStatement();

  QueueResult<void> bind_text(int index, std::string_view text);
  // A missing text is bound as NULL.
  QueueResult<void> bind_optional_text(int index, const std::optional<std::string>& text);
  QueueResult<void> bind_integer(int index, std::int64_t value);

  // True while a row is available, false when done.
  QueueResult<bool> step();
  // Steps until done, for statements whose rows nobody reads.
  QueueResult<void> run();

  // A TEXT column holding valid UTF-8; any other storage class is a conversion error.
  QueueResult<std::string> text(int index) const;
  // As text, with NULL giving none.
  QueueResult<std::optional<std::string>> optional_text(int index) const;
  // An INTEGER column; any other storage class is a conversion error.
  QueueResult<std::int64_t> integer(int index) const;
  // A column as text for a message, whatever its storage class.
  std::string display_text(int index) const;

 private:
  SqliteStatement(sqlite3* connection, sqlite3_stmt* statement)
      : connection_(connection), statement_(statement) {}

  QueueResult<void> check(int code) const;
  std::string column_label(int index) const;
  QueueError conversion_error(int index, int type) const;

  sqlite3* connection_;
  sqlite3_stmt* statement_;
};

}  // namespace velmorant
