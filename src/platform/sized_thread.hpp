#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <string>

namespace velmorant {

enum class SizedThreadFailure { not_created, ended_abnormally };

struct SizedThreadError {
  SizedThreadFailure failure;
  std::string detail;  // the system's error for a thread that could not be created
};

// Runs `body` on a new thread with the given stack size and waits for it to finish. A body that throws
// ends the thread abnormally.
std::expected<void, SizedThreadError> run_on_sized_thread(std::size_t stack_bytes,
                                                          std::function<void()> body);

}  // namespace velmorant
