#pragma once

#include <chrono>
#include <condition_variable>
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
        asked_more_.notify_all();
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
  // Whether it has been asked `times` times in all, within a generous bound.
  [[nodiscard]] bool wait_until_asked(int times) {
    std::unique_lock lock(mutex_);
    return asked_more_.wait_for(lock, std::chrono::seconds{60}, [&] { return asked_ >= times; });
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable asked_more_;
  bool refusing_ = false;
  int asked_ = 0;
};

}  // namespace velmorant::testing
