#pragma once

// The process's exit statuses: the window closed, or a failure the program cannot carry on from (a start-up
// failure, a queue that cannot even open in memory, answers the harness could not write), or a command line
// the program does not take.

namespace velmorant {

inline constexpr int kExitNormal = 0;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitFatal = 101;

}  // namespace velmorant
