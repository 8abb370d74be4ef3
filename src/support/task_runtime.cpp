#include "support/task_runtime.hpp"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

namespace velmorant {

using LastingTask = std::function<void(std::stop_token)>;

struct ThreadTaskRuntime::Shared {
  ThreadStart start;
  std::mutex mutex;
  std::condition_variable lasting_ended;
  std::stop_source stop;
  std::deque<LastingTask> waiting;  // lasting tasks that no thread has taken yet
  int lasting_running = 0;
};

// Runs the lasting tasks that wait, one after the other, on the calling thread, until none is left.
void ThreadTaskRuntime::run_waiting(Shared& shared) {
  while (true) {
    LastingTask task;
    std::stop_token stop;
    {
      std::lock_guard lock(shared.mutex);
      if (shared.waiting.empty()) return;
      task = std::move(shared.waiting.front());
      shared.waiting.pop_front();
      stop = shared.stop.get_token();
      ++shared.lasting_running;
    }
    task(std::move(stop));
    std::lock_guard lock(shared.mutex);
    --shared.lasting_running;
    shared.lasting_ended.notify_all();
  }
}

std::expected<void, std::string> start_detached_thread(std::function<void()> body) {
  try {
    std::thread(std::move(body)).detach();
  } catch (const std::system_error& error) {
    return std::unexpected(std::string(error.what()));
  } catch (const std::bad_alloc&) {
    return std::unexpected(std::string("out of memory for a thread"));
  }
  return {};
}

ThreadTaskRuntime::ThreadTaskRuntime(ThreadStart start) : shared_(std::make_shared<Shared>()) {
  shared_->start = std::move(start);
}

std::expected<void, std::string> ThreadTaskRuntime::spawn(std::function<void()> task) {
  start_waiting();
  return shared_->start([shared = shared_, task = std::move(task)]() mutable {
    {
      // What the task holds goes when it ends, not when a lasting task that follows on this thread does.
      std::function<void()> own = std::move(task);
      own();
    }
    run_waiting(*shared);
  });
}

void ThreadTaskRuntime::spawn_lasting(std::function<void(std::stop_token)> task) {
  {
    std::lock_guard lock(shared_->mutex);
    if (shared_->stop.stop_requested()) return;
    shared_->waiting.push_back(std::move(task));
  }
  start_waiting();
}

// A thread of its own for the tasks in line, if one can be had; else they go on waiting.
void ThreadTaskRuntime::start_waiting() {
  {
    std::lock_guard lock(shared_->mutex);
    if (shared_->waiting.empty()) return;
  }
  (void)shared_->start([shared = shared_] { run_waiting(*shared); });
}

void ThreadTaskRuntime::stop_lasting_tasks() {
  {
    std::lock_guard lock(shared_->mutex);
    shared_->waiting.clear();
  }
  // Outside the lock: a task's stop callbacks run here and may take locks of their own.
  shared_->stop.request_stop();
  std::unique_lock lock(shared_->mutex);
  shared_->lasting_ended.wait(lock, [&] { return shared_->lasting_running == 0; });
}

}  // namespace velmorant
