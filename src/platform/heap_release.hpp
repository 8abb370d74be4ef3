#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace velmorant {

// Hands the allocator's free pages back to the system. The heap keeps them otherwise (see
// set_up_process_heap), so that the next scan finds them; the idle release below calls this once scans
// have stopped.
void release_free_heap_pages();

// Sets the heap up for scans; call it first in main, before any thread starts. Two settings of glibc's:
// - Every thread allocates in the one heap that release_free_heap_pages can empty. glibc otherwise gives
//   new threads heaps of their own, and the free end of such a heap goes back only when a block of that
//   heap is freed, never on a release: each scan's thread would leave up to two documents' worth behind
//   for good. Threads that allocate at the same moment then wait for one another.
// - Freed pages stay until release_free_heap_pages hands them back, and blocks of up to 32 MiB (a scan's
//   body and reply) come from the heap, not from a mapping of their own. glibc would otherwise map a
//   reply afresh on every scan, or trim the heap's free end on every free: the next scan would touch
//   fresh pages again, and a fresh page costs more than what a scan does with it.
void set_up_process_heap();

// When freed pages go back: once the last use of the heap has ended and none has started for the quiet
// period, one release for each such stretch. Between uses the pages stay, so the next use finds them
// instead of touching fresh ones. It keeps no clock; the times are handed in.
class HeapReleaseSchedule {
 public:
  using Clock = std::chrono::steady_clock;

  explicit HeapReleaseSchedule(Clock::duration quiet) : quiet_(quiet) {}

  void use_started() { ++in_use_; }
  void use_ended(Clock::time_point now);
  int in_use() const { return in_use_; }
  // When the release falls due; none while a use runs or when none ended since the last release.
  std::optional<Clock::time_point> due_at() const;
  // Whether to release at `now`; a yes counts as the release of this stretch.
  bool release_now(Clock::time_point now);

 private:
  Clock::duration quiet_;
  int in_use_ = 0;
  std::optional<Clock::time_point> last_end_;  // of a use since the last release
};

// What an IdleHeapRelease has seen, for its callers' tests.
struct HeapUseCounts {
  int in_use = 0;
  std::uint64_t ended = 0;
};

// The one thread that waits for a schedule and runs the release when it falls due. A use that starts
// meanwhile waits for a running release to end, so no release overlaps a use. When no thread can be had,
// nothing is released until a later use gets one.
class IdleHeapRelease {
 public:
  IdleHeapRelease(HeapReleaseSchedule::Clock::duration quiet, std::function<void()> release);
  ~IdleHeapRelease();
  IdleHeapRelease(const IdleHeapRelease&) = delete;
  IdleHeapRelease& operator=(const IdleHeapRelease&) = delete;

  void use_started();
  void use_ended();
  HeapUseCounts counts() const;

 private:
  void start_waiter();
  void wait_and_release();

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  HeapReleaseSchedule schedule_;
  std::function<void()> release_;
  std::uint64_t uses_ended_ = 0;
  bool stopping_ = false;
  std::thread waiter_;  // last: it starts once everything it reads is there; none when none could be had
};

// The process's release of free heap pages: a few seconds after the last scan. It lives as long as the
// process, so a scan still running when the process ends can use it to the end.
IdleHeapRelease& idle_heap_release();

// Marks the heap as in use for its lifetime: a scan holds one from its start to its end.
class HeapInUse {
 public:
  explicit HeapInUse(IdleHeapRelease& release = idle_heap_release()) : release_(release) {
    release_.use_started();
  }
  ~HeapInUse() { release_.use_ended(); }
  HeapInUse(const HeapInUse&) = delete;
  HeapInUse& operator=(const HeapInUse&) = delete;

 private:
  IdleHeapRelease& release_;
};

}  // namespace velmorant
