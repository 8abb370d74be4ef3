#pragma once

// Every statement the local queue runs, written one clause per line, and how it opens its connection. The
// queue and its benchmark both include this header, so the two run the same texts on the same connection.

#include <sqlite3.h>

#include <cstddef>
#include <string_view>

namespace velmorant::queue_statements {

// NOFOLLOW: a link put at the queue's path between its check and SQLite's open is refused, not followed.
inline constexpr int kOpenFlags =
    SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW;
inline constexpr int kBusyTimeoutMs = 5000;

// A statement written over several lines, kept as the single-blank text SQLite is handed: runs of white
// space become one blank and the ends are trimmed (outside quoted literals only), so the schema that
// SQLite stores reads the same however the source is laid out.
template <std::size_t N>
struct SqlText {
  char text[N] = {};
  std::size_t size = 0;

  consteval SqlText(const char (&raw)[N]) {
    bool quoted = false;
    bool blank = false;
    for (std::size_t i = 0; i + 1 < N; ++i) {
      char c = raw[i];
      bool space = !quoted && (c == ' ' || c == '\n' || c == '\t' || c == '\r');
      if (space) {
        blank = size > 0;
        continue;
      }
      if (blank) text[size++] = ' ';
      blank = false;
      if (c == '\'') quoted = !quoted;
      text[size++] = c;
    }
  }

  constexpr const char* c_str() const { return text; }
  constexpr operator std::string_view() const { return {text, size}; }
};

inline constexpr SqlText kCreateTable = R"sql(
  CREATE TABLE IF NOT EXISTS local_commands (
    command_id TEXT PRIMARY KEY,
    idempotency_key TEXT NOT NULL UNIQUE,
    command_type TEXT NOT NULL,
    correlation_id TEXT NOT NULL DEFAULT '',
    payload TEXT NOT NULL DEFAULT '{}',
    status TEXT NOT NULL DEFAULT 'queued',
    attempt_count INTEGER NOT NULL DEFAULT 0,
    next_attempt_at TEXT NOT NULL DEFAULT '',
    deadline_at TEXT NOT NULL,
    last_error TEXT,
    pending_result TEXT,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL
  );
)sql";

// The open's proof that the file takes writes: user_version is read, then written back unchanged. A
// pragma takes no parameters, so the value read follows the prefix as its decimal text.
inline constexpr SqlText kReadUserVersion = R"sql(
  PRAGMA user_version
)sql";

inline constexpr std::string_view kWriteUserVersionPrefix = "PRAGMA user_version = ";

inline constexpr SqlText kTableInfo = R"sql(
  PRAGMA table_info(local_commands)
)sql";

inline constexpr SqlText kAddNextAttemptAt = R"sql(
  ALTER TABLE local_commands
  ADD COLUMN next_attempt_at TEXT NOT NULL DEFAULT ''
)sql";

inline constexpr SqlText kAddPendingResult = R"sql(
  ALTER TABLE local_commands
  ADD COLUMN pending_result TEXT
)sql";

inline constexpr SqlText kAddCorrelationId = R"sql(
  ALTER TABLE local_commands
  ADD COLUMN correlation_id TEXT NOT NULL DEFAULT ''
)sql";

struct ColumnMigration {
  std::string_view column;
  std::string_view alter_statement;
};

// Columns that older tables lack, in the order they are added.
inline constexpr ColumnMigration kColumnMigrations[] = {
    {"next_attempt_at", kAddNextAttemptAt},
    {"pending_result", kAddPendingResult},
    {"correlation_id", kAddCorrelationId},
};

inline constexpr SqlText kListPending = R"sql(
  SELECT command_id, idempotency_key, command_type, correlation_id, payload, status, attempt_count,
         next_attempt_at, deadline_at, last_error, pending_result, created_at, updated_at
  FROM local_commands
  WHERE status IN ('queued', 'delivered') OR pending_result IS NOT NULL
  ORDER BY created_at ASC
)sql";

inline constexpr SqlText kCountPending = R"sql(
  SELECT COUNT(*)
  FROM local_commands
  WHERE status IN ('queued', 'delivered') OR pending_result IS NOT NULL
)sql";

inline constexpr SqlText kExistsByKey = R"sql(
  SELECT 1
  FROM local_commands
  WHERE idempotency_key = ?1
)sql";

inline constexpr SqlText kUpsert = R"sql(
  INSERT INTO local_commands (command_id, idempotency_key, command_type, correlation_id, payload, status,
                              attempt_count, next_attempt_at, deadline_at, last_error, pending_result,
                              created_at, updated_at)
  VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,?13)
  ON CONFLICT(command_id) DO UPDATE SET
    status = excluded.status,
    attempt_count = excluded.attempt_count,
    next_attempt_at = excluded.next_attempt_at,
    last_error = excluded.last_error,
    pending_result = excluded.pending_result,
    updated_at = excluded.updated_at
)sql";

inline constexpr SqlText kStoreResult = R"sql(
  UPDATE local_commands
  SET status = ?2, pending_result = ?3, last_error = NULL, updated_at = ?4
  WHERE command_id = ?1
)sql";

inline constexpr SqlText kRecordSubmitFailure = R"sql(
  UPDATE local_commands
  SET last_error = ?2, next_attempt_at = ?3, updated_at = ?4, attempt_count = attempt_count + 1
  WHERE command_id = ?1
)sql";

inline constexpr SqlText kMarkSubmitted = R"sql(
  UPDATE local_commands
  SET status = ?2, pending_result = NULL, last_error = NULL, updated_at = ?3
  WHERE command_id = ?1
)sql";

}  // namespace velmorant::queue_statements
