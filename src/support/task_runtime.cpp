#include "support/task_runtime.hpp"

#include <thread>

namespace velmorant {

void ThreadTaskRuntime::spawn(std::function<void()> task) {
  std::thread(std::move(task)).detach();
}

}  // namespace velmorant
