#include "command_bus/bus_clock.hpp"

#include <condition_variable>
#include <mutex>

#include "support/clock.hpp"

namespace velmorant {

std::chrono::steady_clock::time_point SystemBusClock::monotonic_now() {
  return std::chrono::steady_clock::now();
}

u128 SystemBusClock::unix_millis() {
  return unix_millis_now();
}

void SystemBusClock::sleep_for(std::chrono::milliseconds duration) {
  std::mutex mutex;
  std::condition_variable_any woken;
  std::unique_lock lock(mutex);
  // Only the stop wakes it early: nothing else notifies this condition.
  woken.wait_for(lock, stop_, duration, [] { return false; });
}

}  // namespace velmorant
