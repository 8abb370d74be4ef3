/*
 * Converts system-clock time points into Unix milliseconds; the now variant passes
 * system_clock::now() through the same conversion.
 */
#include "support/clock.hpp"

namespace velmorant {

u128 unix_millis_at(std::chrono::system_clock::time_point when) {
  auto since_epoch = when.time_since_epoch();
  if (since_epoch.count() < 0) return 0;
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since_epoch);
  // Whole seconds are split off first, so only the fraction is truncated: 2.5049 s gives 2 s and
  // 504 ms, so 2504.
  auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch - seconds);
  return static_cast<u128>(seconds.count()) * 1000 + static_cast<u128>(millis.count());
}

u128 unix_millis_now() {
  return unix_millis_at(std::chrono::system_clock::now());
}

}  // namespace velmorant
