#pragma once

#include <chrono>

#include "command_bus/bus_clock.hpp"

namespace velmorant::testing {

// Virtual time: it moves only when the loop sleeps or a fake request says it took a while.
class VirtualClock final : public BusClock {
 public:
  std::chrono::steady_clock::time_point monotonic_now() override {
    return std::chrono::steady_clock::time_point(elapsed_);
  }
  u128 unix_millis() override {
    return start_unix_ms_ +
           static_cast<u128>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed_).count());
  }
  void sleep_for(std::chrono::milliseconds duration) override { elapsed_ += duration; }
  void advance(std::chrono::milliseconds duration) { elapsed_ += duration; }
  // Seconds since the loop's start, for reading when something happened.
  long seconds() const {
    return static_cast<long>(std::chrono::duration_cast<std::chrono::seconds>(elapsed_).count());
  }

 private:
  std::chrono::nanoseconds elapsed_{0};
  u128 start_unix_ms_ = 1700000000000;
};

}  // namespace velmorant::testing
