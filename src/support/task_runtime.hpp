#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>

namespace velmorant {

// The shared run time for the tasks that run off the main thread: scans, which end by themselves, and the
// command bus loop, which runs until it is asked to stop. Nothing in the agent waits for a task; each may
// block on the network without holding up the others.
class TaskRuntime {
 public:
  virtual ~TaskRuntime() = default;
  // Starts a task that ends by itself on a thread of its own. When no thread can be had the task is dropped
  // unrun and the failure (the system's reason) is the answer: the caller answers for the task.
  virtual std::expected<void, std::string> spawn(std::function<void()> task) = 0;
  // Starts a task that runs until its token asks it to stop. It is never dropped for want of a thread: when
  // none can be had now, it waits in line and the run time tries again until it starts.
  virtual void spawn_lasting(std::function<void(std::stop_token)> task) = 0;
};

// How a run time gets a thread for a body: a detached thread of the system's, or a test's that can refuse.
using ThreadStart = std::function<std::expected<void, std::string>(std::function<void()> body)>;

// A detached thread, or the system's reason why none could be had (a process or memory limit).
std::expected<void, std::string> start_detached_thread(std::function<void()> body);

// How often the run time asks again for a thread for the lasting tasks in line.
inline constexpr std::chrono::milliseconds kLastingRetryPeriod{1000};

// One detached thread per task. A lasting task that found no thread waits in line; the next thread this
// run time starts, the next that ends its task, or the run time's own retry, about every second, takes it
// on. The retry runs on a thread the run time gets when it is made, at start-up, before a limit is likely
// to be reached; should it get none then, the lasting tasks in line wait for the next task's thread.
class ThreadTaskRuntime final : public TaskRuntime {
 public:
  explicit ThreadTaskRuntime(ThreadStart start = start_detached_thread,
                             std::chrono::milliseconds retry_period = kLastingRetryPeriod);
  ~ThreadTaskRuntime() override;
  ThreadTaskRuntime(const ThreadTaskRuntime&) = delete;
  ThreadTaskRuntime& operator=(const ThreadTaskRuntime&) = delete;

  std::expected<void, std::string> spawn(std::function<void()> task) override;
  void spawn_lasting(std::function<void(std::stop_token)> task) override;

  // Asks every lasting task to stop and waits until each has returned; those still waiting for a thread,
  // and any spawned later, never run, and the retry ends. The agent never calls it (its tasks are abandoned
  // with the process): it lets a test end what it started before the test program's exit handlers run.
  void stop_lasting_tasks();

 private:
  struct Shared;
  static void run_waiting(Shared& shared);
  static void start_waiting(const std::shared_ptr<Shared>& shared);
  static void retry_waiting(const std::shared_ptr<Shared>& shared);
  static void end_retry(Shared& shared);

  std::shared_ptr<Shared> shared_;  // shared with the threads, which may outlive the run time
};

// Runs each task at once on the caller's thread, so a test or fuzzer sees the answer before spawn returns.
// A lasting task is asked to stop before it starts.
class InlineTaskRuntime final : public TaskRuntime {
 public:
  std::expected<void, std::string> spawn(std::function<void()> task) override {
    task();
    return {};
  }
  void spawn_lasting(std::function<void(std::stop_token)> task) override {
    std::stop_source stopped;
    stopped.request_stop();
    task(stopped.get_token());
  }
};

}  // namespace velmorant
