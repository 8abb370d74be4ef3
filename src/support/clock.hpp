#pragma once

#include <chrono>

#include "support/int128.hpp"

namespace velmorant {

// Milliseconds since the Unix epoch: whole seconds times 1000 plus the truncated milliseconds of the
// fraction; 0 for a clock before the epoch.
u128 unix_millis_at(std::chrono::system_clock::time_point when);
u128 unix_millis_now();

}  // namespace velmorant
