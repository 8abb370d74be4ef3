#include "command_bus/bus_clock.hpp"

#include <thread>

#include "support/clock.hpp"

namespace velmorant {

std::chrono::steady_clock::time_point SystemBusClock::monotonic_now() {
  return std::chrono::steady_clock::now();
}

u128 SystemBusClock::unix_millis() {
  return unix_millis_now();
}

void SystemBusClock::sleep_for(std::chrono::milliseconds duration) {
  std::this_thread::sleep_for(duration);
}

}  // namespace velmorant
