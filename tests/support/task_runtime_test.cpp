#include "support/task_runtime.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "testing/signal.hpp"
#include "testing/thread_starts.hpp"

namespace velmorant {
namespace {

using testing::Signal;
using testing::ThreadStarts;

// Holds a lasting task's thread until its token asks it to stop.
void wait_for_stop(const std::stop_token& stop) {
  std::mutex mutex;
  std::condition_variable_any woken;
  std::unique_lock lock(mutex);
  woken.wait(lock, stop, [] { return false; });
}

// A lasting task that says when it starts, then holds its thread until its token asks it to stop.
void spawn_lasting_until_stopped(ThreadTaskRuntime& runtime, Signal& started) {
  runtime.spawn_lasting([&started](std::stop_token stop) {
    started.set();
    wait_for_stop(stop);
  });
}

TEST(ThreadTaskRuntime, ATaskThatGetsNoThreadIsDroppedUnrunAndTheStartSaysWhy) {
  ThreadStarts starts;
  ThreadTaskRuntime runtime(starts.start());
  starts.refuse(true);
  std::atomic<bool> ran = false;
  auto refused = runtime.spawn([&] { ran = true; });
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), testing::kNoThreadReason);
  EXPECT_FALSE(ran);

  starts.refuse(false);
  Signal done;
  std::thread::id ran_on;
  ASSERT_TRUE(runtime.spawn([&] {
    ran_on = std::this_thread::get_id();
    done.set();
  }));
  ASSERT_TRUE(done.wait());
  EXPECT_NE(ran_on, std::this_thread::get_id());
}

TEST(ThreadTaskRuntime, ALastingTaskThatGetsNoThreadStartsWithTheNextTask) {
  ThreadStarts starts;
  // No retry of the run time's own within the test: only the next task can start it.
  ThreadTaskRuntime runtime(starts.start(), std::chrono::hours{1});
  starts.refuse(true);
  const int asked = starts.asked();
  Signal lasting_started;
  spawn_lasting_until_stopped(runtime, lasting_started);
  EXPECT_EQ(starts.asked(), asked + 1);
  EXPECT_FALSE(lasting_started.is_set()) << "it ran without a thread";

  starts.refuse(false);
  // The task ends only once the lasting task runs: it must have a thread of its own, not the task's after it.
  std::atomic<bool> started_beside_the_task = false;
  Signal task_done;
  ASSERT_TRUE(runtime.spawn([&] {
    started_beside_the_task = lasting_started.wait();
    task_done.set();
  }));
  ASSERT_TRUE(task_done.wait());
  EXPECT_TRUE(started_beside_the_task) << "the lasting task did not start with the task's thread";
  runtime.stop_lasting_tasks();
}

TEST(ThreadTaskRuntime, ALastingTaskThatGetsNoThreadIsTriedAgainByItselfUntilItStarts) {
  ThreadStarts starts;
  ThreadTaskRuntime runtime(starts.start(), std::chrono::milliseconds{20});
  starts.refuse(true);
  const int asked = starts.asked();
  Signal lasting_started;
  spawn_lasting_until_stopped(runtime, lasting_started);
  // Refused at once and on the next two tries; no other task is ever spawned.
  ASSERT_TRUE(starts.wait_until_asked(asked + 3)) << "the run time did not try again";
  EXPECT_FALSE(lasting_started.is_set()) << "it ran without a thread";
  starts.refuse(false);
  EXPECT_TRUE(lasting_started.wait()) << "the lasting task never started by itself";
  runtime.stop_lasting_tasks();
}

TEST(ThreadTaskRuntime, ALastingTaskThatGetsNoThreadRunsWhereATaskEnds) {
  ThreadStarts starts;
  ThreadTaskRuntime runtime(starts.start());
  Signal task_running, task_may_end;
  std::thread::id task_thread, lasting_thread;
  ASSERT_TRUE(runtime.spawn([&] {
    task_thread = std::this_thread::get_id();
    task_running.set();
    ASSERT_TRUE(task_may_end.wait());
  }));
  ASSERT_TRUE(task_running.wait());

  // From here on the process may start no thread: only the one that the task holds is left.
  starts.refuse(true);
  Signal lasting_started;
  runtime.spawn_lasting([&](std::stop_token stop) {
    lasting_thread = std::this_thread::get_id();
    lasting_started.set();
    wait_for_stop(stop);
  });
  EXPECT_FALSE(lasting_started.is_set()) << "it ran without a thread";
  task_may_end.set();
  ASSERT_TRUE(lasting_started.wait()) << "the lasting task was dropped";
  EXPECT_EQ(lasting_thread, task_thread);
  runtime.stop_lasting_tasks();
}

TEST(ThreadTaskRuntime, StoppingWaitsForTheLastingTasksAndDropsThoseStillWaiting) {
  ThreadStarts starts;
  ThreadTaskRuntime runtime(starts.start());
  Signal first_started;
  std::atomic<bool> first_returned = false;
  runtime.spawn_lasting([&](std::stop_token stop) {
    first_started.set();
    wait_for_stop(stop);
    first_returned = true;
  });
  ASSERT_TRUE(first_started.wait());
  starts.refuse(true);
  std::atomic<bool> second_ran = false;
  runtime.spawn_lasting([&](std::stop_token) { second_ran = true; });

  runtime.stop_lasting_tasks();
  EXPECT_TRUE(first_returned) << "the stop returned before the task did";

  // Nothing waits in line any more, and a lasting task spawned now never asks for a thread.
  starts.refuse(false);
  const int asked = starts.asked();
  runtime.spawn_lasting([&](std::stop_token) { second_ran = true; });
  Signal task_done;
  ASSERT_TRUE(runtime.spawn([&] { task_done.set(); }));
  EXPECT_EQ(starts.asked(), asked + 1);
  ASSERT_TRUE(task_done.wait());
  EXPECT_FALSE(second_ran);
}

}  // namespace
}  // namespace velmorant
