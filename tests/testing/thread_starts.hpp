#pragma once

#include <expected>
#include <functional>
#include <mutex>
#include <string>

#include "support/task_runtime.hpp"

namespace velmorant::testing {

// What the system says when a process may start no more threads.
inline constexpr const char* kNoThreadReason = "Resource temporarily unavailable";

// The threads a run time gets in a test: real detached ones, or none while the test says so, as under a
// process limit. It counts how often it was asked. The start it hands out must not outlive it.
class ThreadStarts {
 public:
  ThreadStart start() {
    return [this](std::function<void()> body) -> std::expected<void, std::string> {
      {
        std::lock_guard lock(mutex_);
        ++asked_;
        if (refusing_) return std::unexpected(std::string(kNoThreadReason));
      }
      return start_detached_thread(std::move(body));
    };
  }
  void refuse(bool refusing) {
    std::lock_guard lock(mutex_);
    refusing_ = refusing;
  }
  int asked() const {
    std::lock_guard lock(mutex_);
    return asked_;
  }

 private:
  mutable std::mutex mutex_;
  bool refusing_ = false;
  int asked_ = 0;
};

}  // namespace velmorant::testing
