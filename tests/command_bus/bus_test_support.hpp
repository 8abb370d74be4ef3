#pragma once

#include <sqlite3.h>

#include <mutex>
#include <string>
#include <vector>

#include "command_bus/local_queue.hpp"
#include "support/events.hpp"

namespace velmorant::testing {

// Installs itself as the process's event sink for its lifetime and keeps every event.
class CapturedEvents final : public EventSink {
 public:
  CapturedEvents() { install_event_sink(this); }
  ~CapturedEvents() override { install_event_sink(nullptr); }
  void record(const Event& event) override {
    std::lock_guard lock(mutex_);
    events_.push_back(event);
  }
  std::vector<Event> all() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  std::vector<Event> with_message(std::string_view message) const;
  void clear() {
    std::lock_guard lock(mutex_);
    events_.clear();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Event> events_;
};

// The value of a named field, or "<absent>".
std::string field_of(const Event& event, std::string_view name);

// A received command's row as the bus stores it: delivered, never tried, no result; keyed "key-<id>",
// correlated "corr-<id>", created and updated at `at`. A test changes the fields it is about.
LocalCommand delivered_command(const std::string& id, const std::string& type, const std::string& payload,
                               const std::string& at = "1");

// A second, plain connection to a queue file, to look at or tamper with rows behind the queue's back. A
// file it creates has mode 0600, as the queue's own.
class RawDatabase {
 public:
  explicit RawDatabase(const std::string& path);
  ~RawDatabase();
  RawDatabase(const RawDatabase&) = delete;
  RawDatabase& operator=(const RawDatabase&) = delete;

  // Runs SQL; fails the running test on an error.
  void exec(const std::string& sql);
  // The first column of every row, as text ("NULL" for NULL).
  std::vector<std::string> column(const std::string& sql);
  std::string single(const std::string& sql);

 private:
  sqlite3* db_ = nullptr;
};

}  // namespace velmorant::testing
