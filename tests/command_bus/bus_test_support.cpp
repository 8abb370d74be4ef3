/*
 * Test helpers for the command bus. CapturedEvents gathers emitted events under a mutex and can
 * filter them by message. field_of reads event data and delivered_command builds a stored row.
 * RawDatabase is a second SQLite connection to a queue file. It reports SQL errors as non-fatal
 * test failures, so the test keeps running and its later checks still report.
 */
#include "bus_test_support.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

namespace velmorant::testing {

// Filters a copy taken from all(), so the lock is not held while comparing and events recorded
// during the scan are not seen.
std::vector<Event> CapturedEvents::with_message(std::string_view message) const {
  std::vector<Event> out;
  for (const Event& event : all()) {
    if (event.message == message) out.push_back(event);
  }
  return out;
}

std::string field_of(const Event& event, std::string_view name) {
  for (const EventField& field : event.fields) {
    if (field.name == name) return field.value;
  }
  // The sentinel lets a test compare a missing field and a present one with the same EXPECT_EQ.
  return "<absent>";
}

LocalCommand delivered_command(const std::string& id, const std::string& type, const std::string& payload,
                               const std::string& at) {
  return {.command_id = id,
          .idempotency_key = "key-" + id,
          .command_type = type,
          .correlation_id = "corr-" + id,
          .payload = payload,
          .status = "delivered",
          .attempt_count = 0,
          .next_attempt_at = at,
          .deadline_at = "deadline",
          .last_error = std::nullopt,
          .pending_result = std::nullopt,
          .created_at = at,
          .updated_at = at};
}

// O_EXCL makes the open fail on a file that already exists, which is ignored and leaves that
// file's mode as it was; only a new file is created, empty, before SQLite opens it.
RawDatabase::RawDatabase(const std::string& path) {
  // A file it creates is private as the queue's own are, so the queue will open it afterwards.
  if (int made = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600); made >= 0)
    ::close(made);
  // A failed open marks the test failed without stopping the constructor.
  if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK) ADD_FAILURE() << "cannot open " << path;
  sqlite3_busy_timeout(db_, 5000);  // the agent under test may be writing
}

RawDatabase::~RawDatabase() {
  sqlite3_close(db_);
}

// sqlite3_exec runs every statement in the string; SQLite allocates message only on an error, and
// sqlite3_free accepts null, so it is freed on both paths.
void RawDatabase::exec(const std::string& sql) {
  char* message = nullptr;
  if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
    ADD_FAILURE() << sql << ": " << (message ? message : "?");
  }
  sqlite3_free(message);
}

// Reads only column 0 of each row, collecting rows until sqlite3_step stops returning SQLITE_ROW.
std::vector<std::string> RawDatabase::column(const std::string& sql) {
  std::vector<std::string> out;
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
    ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db_);
    return out;
  }
  while (sqlite3_step(statement) == SQLITE_ROW) {
    const unsigned char* text = sqlite3_column_text(statement, 0);
    // NULL becomes the text "NULL", matching the ifnull(..., 'NULL') the tests use in their own
    // queries.
    out.push_back(text ? reinterpret_cast<const char*>(text) : "NULL");
  }
  sqlite3_finalize(statement);
  return out;
}

// "<no row>" lets an empty result compare unequal to any expected value instead of indexing an
// empty vector.
std::string RawDatabase::single(const std::string& sql) {
  auto values = column(sql);
  return values.empty() ? "<no row>" : values.front();
}

}  // namespace velmorant::testing
