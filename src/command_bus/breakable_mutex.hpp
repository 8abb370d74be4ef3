#pragma once

#include <mutex>
#include <utility>

namespace velmorant {

// A value behind its own mutex. The mutex breaks for good when an exception leaves a section that holds
// it; from then on every section finds it broken, releases it at once and skips its work.
template <class T>
class BreakableMutex {
 public:
  explicit BreakableMutex(T value) : value_(std::move(value)) {}

  // Runs fn(value) under the lock and answers true, or answers false without running it when broken.
  template <class Fn>
  bool with(Fn&& fn) {
    std::lock_guard lock(mutex_);
    if (broken_) return false;
    try {
      std::forward<Fn>(fn)(value_);
    } catch (...) {
      broken_ = true;
      throw;
    }
    return true;
  }

  bool broken() const {
    std::lock_guard lock(mutex_);
    return broken_;
  }

 private:
  mutable std::mutex mutex_;
  bool broken_ = false;
  T value_;
};

}  // namespace velmorant
