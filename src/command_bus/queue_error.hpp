#pragma once

#include <expected>
#include <string>

namespace velmorant {

enum class QueueErrorKind { sqlite, invalid_path, not_private, conversion, out_of_range, no_row };

// One failure of the local queue. Its display text goes only into the `error` field of events.
struct QueueError {
  QueueErrorKind kind = QueueErrorKind::sqlite;
  int sqlite_code = 0;  // SQLite's result code, for kind sqlite
  std::string detail;   // SQLite's message, the path's fault or the conversion's column and class

  std::string display_text() const;
};

template <class T>
using QueueResult = std::expected<T, QueueError>;

}  // namespace velmorant
