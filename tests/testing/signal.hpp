#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace velmorant::testing {

// Something one thread waits for and another makes happen. The wait gives up after a bound, so that a fault
// fails the test instead of holding it for ever.
class Signal {
 public:
  void set() {
    std::lock_guard lock(mutex_);
    set_ = true;
    changed_.notify_all();  // under the lock: the waiter may end this object as soon as it wakes
  }
  bool is_set() {
    std::lock_guard lock(mutex_);
    return set_;
  }
  [[nodiscard]] bool wait() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds{60}, [&] { return set_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool set_ = false;
};

}  // namespace velmorant::testing
