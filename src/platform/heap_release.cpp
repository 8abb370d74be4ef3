#include "platform/heap_release.hpp"

// Any C library header defines __GLIBC__; it must come before the test below.
#include <cstdlib>
#include <limits>
#include <new>
#include <system_error>
#include <utility>

// Under AddressSanitizer its own allocator serves every block and glibc's heap is never set up; trimming
// that heap from two threads at once would race its first setup and walk empty bins.
#if defined(__SANITIZE_ADDRESS__)
#define VELMORANT_OTHER_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VELMORANT_OTHER_ALLOCATOR 1
#endif
#endif

#if defined(__GLIBC__) && !defined(VELMORANT_OTHER_ALLOCATOR)
#define VELMORANT_GLIBC_HEAP 1
#include <malloc.h>
#endif

namespace velmorant {

namespace {

// Long enough that scans one after another keep their pages, short enough that an idle agent soon holds
// no more than it needs.
constexpr std::chrono::seconds kScanHeapQuiet{5};

}  // namespace

void release_free_heap_pages() {
#if defined(VELMORANT_GLIBC_HEAP)
  malloc_trim(0);
#endif
}

void set_up_process_heap() {
#if defined(VELMORANT_GLIBC_HEAP)
  mallopt(M_ARENA_MAX, 1);
  // The largest threshold glibc takes; setting it also ends glibc's own moving of both thresholds.
  mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
  mallopt(M_TRIM_THRESHOLD, std::numeric_limits<int>::max());
#endif
}

void HeapReleaseSchedule::use_ended(Clock::time_point now) {
  --in_use_;
  last_end_ = now;
}

std::optional<HeapReleaseSchedule::Clock::time_point> HeapReleaseSchedule::due_at() const {
  if (in_use_ > 0 || !last_end_) return std::nullopt;
  return *last_end_ + quiet_;
}

bool HeapReleaseSchedule::release_now(Clock::time_point now) {
  const auto due = due_at();
  if (!due || now < *due) return false;
  last_end_.reset();
  return true;
}

IdleHeapRelease::IdleHeapRelease(HeapReleaseSchedule::Clock::duration quiet, std::function<void()> release)
    : schedule_(quiet), release_(std::move(release)) {
  std::lock_guard lock(mutex_);
  start_waiter();
}

IdleHeapRelease::~IdleHeapRelease() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  if (waiter_.joinable()) waiter_.join();
}

// Under mutex_. Without a thread to be had (a process limit, say) the release carries on without one: the
// freed pages stay with the heap, and the next use tries again.
void IdleHeapRelease::start_waiter() {
  try {
    waiter_ = std::thread([this] { wait_and_release(); });
  } catch (const std::system_error&) {
  } catch (const std::bad_alloc&) {
  }
}

void IdleHeapRelease::use_started() {
  std::lock_guard lock(mutex_);
  if (!waiter_.joinable()) start_waiter();
  schedule_.use_started();
}

void IdleHeapRelease::use_ended() {
  {
    std::lock_guard lock(mutex_);
    schedule_.use_ended(HeapReleaseSchedule::Clock::now());
    ++uses_ended_;
  }
  changed_.notify_all();
}

HeapUseCounts IdleHeapRelease::counts() const {
  std::lock_guard lock(mutex_);
  return {schedule_.in_use(), uses_ended_};
}

void IdleHeapRelease::wait_and_release() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    const auto due = schedule_.due_at();
    if (!due) {
      changed_.wait(lock);
    } else if (schedule_.release_now(HeapReleaseSchedule::Clock::now())) {
      release_();
    } else {
      // A use that starts or ends meanwhile wakes the wait and moves the time.
      changed_.wait_until(lock, *due);
    }
  }
}

IdleHeapRelease& idle_heap_release() {
  // Never destroyed: scan threads are not joined, and one may end after the exit handlers have run.
  static IdleHeapRelease* const release = new IdleHeapRelease(kScanHeapQuiet, release_free_heap_pages);
  return *release;
}

}  // namespace velmorant
