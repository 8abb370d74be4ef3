/*
 * Formats a QueueError for events: a prefix chosen by kind before the detail, or, for kind sqlite,
 * the detail followed by the code, as in "database is locked (code 5)".
 */
#include "command_bus/queue_error.hpp"

namespace velmorant {

std::string QueueError::display_text() const {
  switch (kind) {
    case QueueErrorKind::sqlite:
      return detail + " (code " + std::to_string(sqlite_code) + ")";
    case QueueErrorKind::invalid_path:
      return "invalid database path: " + detail;
    case QueueErrorKind::not_private:
      return "not the user's alone: " + detail;
    case QueueErrorKind::conversion:
      return "invalid column type: " + detail;
    case QueueErrorKind::out_of_range:
      return "integer out of range: " + detail;
    case QueueErrorKind::no_row:
      // no_row shows fixed text and drops any detail.
      return "query returned no rows";
  }
  return detail;
}

}  // namespace velmorant
