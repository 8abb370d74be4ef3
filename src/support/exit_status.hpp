#pragma once

// The process's exit statuses: the window closed, or a failure the program cannot carry on from (a start-up
// failure, a queue that cannot even open in memory).

namespace velmorant {

inline constexpr int kExitNormal = 0;
inline constexpr int kExitFatal = 101;

}  // namespace velmorant
