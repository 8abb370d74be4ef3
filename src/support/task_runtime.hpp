#pragma once

#include <functional>

namespace velmorant {

// The shared run time for detached tasks (scans, the command bus loop). Nothing waits for a task: each
// runs until it ends or the process does, and may block on the network without holding up the others.
class TaskRuntime {
 public:
  virtual ~TaskRuntime() = default;
  virtual void spawn(std::function<void()> task) = 0;
};

// One detached thread per task.
class ThreadTaskRuntime final : public TaskRuntime {
 public:
  void spawn(std::function<void()> task) override;
};

// Runs each task at once on the caller's thread, so a test or fuzzer sees the answer before spawn returns.
class InlineTaskRuntime final : public TaskRuntime {
 public:
  void spawn(std::function<void()> task) override { task(); }
};

}  // namespace velmorant
