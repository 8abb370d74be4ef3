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
  std::chrono::milliseconds retry_period;
  std::mutex mutex;
  std::condition_variable lasting_ended;
  std::condition_variable retry_changed;
  std::stop_source stop;
  std::deque<LastingTask> waiting;  // lasting tasks that no thread has taken yet
  int lasting_running = 0;
  bool retry_ended = false;  // the run time is gone or its lasting tasks were stopped
  bool retrying = false;     // the retry is asking `start` for a thread, which must not go meanwhile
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

// While lasting tasks wait in line, asks for a thread for them once a period, until the run time ends it.
void ThreadTaskRuntime::retry_waiting(const std::shared_ptr<Shared>& shared) {
  std::unique_lock lock(shared->mutex);
  while (true) {
    shared->retry_changed.wait(lock, [&] { return shared->retry_ended || !shared->waiting.empty(); });
    if (shared->retry_changed.wait_for(lock, shared->retry_period, [&] { return shared->retry_ended; }))
      return;
    if (shared->waiting.empty()) continue;
    shared->retrying = true;
    lock.unlock();
    start_waiting(shared);
    lock.lock();
    shared->retrying = false;
    shared->retry_changed.notify_all();
  }
}

ThreadTaskRuntime::ThreadTaskRuntime(ThreadStart start, std::chrono::milliseconds retry_period)
    : shared_(std::make_shared<Shared>()) {
  shared_->start = std::move(start);
  shared_->retry_period = retry_period;
  (void)shared_->start([shared = shared_] { retry_waiting(shared); });
}

ThreadTaskRuntime::~ThreadTaskRuntime() {
  end_retry(*shared_);
}

std::expected<void, std::string> ThreadTaskRuntime::spawn(std::function<void()> task) {
  start_waiting(shared_);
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
    shared_->retry_changed.notify_all();
  }
  start_waiting(shared_);
}

// A thread of its own for the tasks in line, if one can be had; else they go on waiting.
void ThreadTaskRuntime::start_waiting(const std::shared_ptr<Shared>& shared) {
  {
    std::lock_guard lock(shared->mutex);
    if (shared->waiting.empty()) return;
  }
  (void)shared->start([shared] { run_waiting(*shared); });
}

// Once this returns the retry asks `start` for nothing more.
void ThreadTaskRuntime::end_retry(Shared& shared) {
  std::unique_lock lock(shared.mutex);
  shared.retry_ended = true;
  shared.retry_changed.notify_all();
  shared.retry_changed.wait(lock, [&] { return !shared.retrying; });
}

void ThreadTaskRuntime::stop_lasting_tasks() {
  {
    std::lock_guard lock(shared_->mutex);
    shared_->waiting.clear();
  }
  end_retry(*shared_);
  // Outside the lock: a task's stop callbacks run here and may take locks of their own.
  shared_->stop.request_stop();
  std::unique_lock lock(shared_->mutex);
  shared_->lasting_ended.wait(lock, [&] { return shared_->lasting_running == 0; });
}

}  // namespace velmorant
