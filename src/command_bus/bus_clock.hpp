#pragma once

#include <chrono>
#include <stop_token>
#include <string>

#include "support/int128.hpp"

namespace velmorant {

// The loop's clocks and its sleep: the monotonic clock times the heartbeat, the wall clock stamps the
// queue and the result submissions. Tests give a virtual clock so many cycles run without waiting.
class BusClock {
 public:
  virtual ~BusClock() = default;
  virtual std::chrono::steady_clock::time_point monotonic_now() = 0;
  virtual u128 unix_millis() = 0;
  virtual void sleep_for(std::chrono::milliseconds duration) = 0;

  // The decimal text of unix_millis(), as the queue and the service bodies carry times.
  std::string unix_millis_text() { return u128_to_decimal(unix_millis()); }
};

class SystemBusClock final : public BusClock {
 public:
  // A sleep ends early once `stop` asks the loop to stop.
  explicit SystemBusClock(std::stop_token stop = {}) : stop_(std::move(stop)) {}

  std::chrono::steady_clock::time_point monotonic_now() override;
  u128 unix_millis() override;
  void sleep_for(std::chrono::milliseconds duration) override;

 private:
  std::stop_token stop_;
};

}  // namespace velmorant
