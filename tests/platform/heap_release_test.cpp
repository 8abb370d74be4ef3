#include "platform/heap_release.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace velmorant {
namespace {

long resident_bytes() {
  std::ifstream statm("/proc/self/statm");
  long total = 0, resident = 0;
  statm >> total >> resident;
  return resident * sysconf(_SC_PAGESIZE);
}

// A block of the given size, written and freed; the pointer passes through a volatile so that the compiler
// cannot leave the allocation out.
void write_and_free(std::size_t bytes) {
  static char* volatile block;
  block = static_cast<char*>(std::malloc(bytes));
  std::memset(block, 'x', bytes);
  std::free(block);
}

// Blocks freed below one that stays are not handed back by free() itself: only the release does that.
TEST(HeapRelease, FreedSmallBlocksBelowALiveOneGoBackToTheSystem) {
#if !defined(__GLIBC__) || defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "only glibc's own allocator keeps such pages";
#endif
  constexpr std::size_t kBlocks = 160 * 1024;
  constexpr std::size_t kBlockBytes = 256;
  std::vector<std::unique_ptr<char[]>> blocks;
  blocks.reserve(kBlocks);
  for (std::size_t i = 0; i < kBlocks; ++i) {
    blocks.push_back(std::make_unique<char[]>(kBlockBytes));
    std::memset(blocks.back().get(), 1, kBlockBytes);
  }
  std::unique_ptr<char[]> pinned = std::make_unique<char[]>(kBlockBytes);
  for (std::size_t i = 0; i < kBlocks; ++i) blocks[i].reset();

  const long before = resident_bytes();
  release_free_heap_pages();
  const long after = resident_bytes();
  EXPECT_LT(after, before - static_cast<long>(kBlocks * kBlockBytes / 2))
      << "resident before " << before << ", after " << after;
}

long minor_page_faults() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}

// A reply-sized block freed by one scan is where the next scan's reply goes: its pages are already there,
// while a block mapped afresh each time would touch every page anew. Runs in a fresh process, with the
// heap set up as both programs set it up.
TEST(HeapRelease, ALargeFreedBlockIsReusedWithoutFreshPagesUntilTheRelease) {
#if !defined(__GLIBC__) || defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "only glibc's own allocator keeps such pages";
#endif
  constexpr std::size_t kReplyBytes = 24 * 1024 * 1024;
  constexpr long kPages = static_cast<long>(kReplyBytes / 4096);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        set_up_process_heap();
        write_and_free(kReplyBytes);
        const long before = minor_page_faults();
        write_and_free(kReplyBytes);
        const long again = minor_page_faults() - before;
        const long kept = resident_bytes();
        release_free_heap_pages();
        const bool released = resident_bytes() < kept - static_cast<long>(kReplyBytes / 2);
        std::_Exit(again < kPages / 10 && released ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// A scan's body freed on the scan's own thread: glibc keeps the free end of a thread's heap for good
// unless every thread allocates from the one heap that the release can empty. Runs in a fresh process,
// so that no thread has a heap of its own yet.
TEST(HeapRelease, WhatAThreadFreedGoesBackOnceAllThreadsShareOneHeap) {
#if !defined(__GLIBC__) || defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "only glibc's own allocator keeps such pages";
#endif
  constexpr std::size_t kBodyBytes = 16 * 1024 * 1024;
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        set_up_process_heap();
        // Once a block this large has been mapped and unmapped, glibc serves the next ones from the heap
        // and keeps them there when they are freed, as it does after a process's first scan.
        write_and_free(kBodyBytes + kBodyBytes / 8);
        std::thread([] { write_and_free(kBodyBytes); }).join();
        const long before = resident_bytes();
        release_free_heap_pages();
        const long after = resident_bytes();
        std::_Exit(after < before - static_cast<long>(kBodyBytes / 2) ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

using Clock = HeapReleaseSchedule::Clock;

TEST(HeapReleaseSchedule, ReleasesOnceTheLastScanHasEndedAndNoneStartedForTheQuietPeriod) {
  enum Kind { start, end, ask };
  struct Step {
    Kind kind;
    int at_s;
    bool releases = false;  // for ask: whether a release is due then
  };
  struct Case {
    const char* shows;
    std::vector<Step> steps;
  };
  const std::vector<Case> cases = {
      {"nothing has run", {{ask, 100, false}}},
      {"a running scan holds the release off however long it runs", {{start, 0}, {ask, 100, false}}},
      {"due a quiet period after the end, not before",
       {{start, 0}, {end, 10}, {ask, 14, false}, {ask, 15, true}}},
      {"a scan refused at once counts as one that ran", {{start, 3}, {end, 3}, {ask, 8, true}}},
      {"one release for one idle stretch",
       {{start, 0}, {end, 10}, {ask, 15, true}, {ask, 16, false}, {ask, 100, false}}},
      {"a scan that starts in the quiet period holds it off, and its end starts it again",
       {{start, 0}, {end, 10}, {start, 12}, {ask, 15, false}, {end, 20}, {ask, 24, false}, {ask, 25, true}}},
      {"the first of two overlapping scans to end does not count while the other runs",
       {{start, 0}, {start, 1}, {end, 5}, {ask, 20, false}, {end, 30}, {ask, 35, true}}},
      {"a scan after a release makes the next one due",
       {{start, 0}, {end, 1}, {ask, 6, true}, {start, 10}, {end, 11}, {ask, 15, false}, {ask, 16, true}}},
  };
  const Clock::time_point origin{std::chrono::hours{1}};
  for (const Case& c : cases) {
    HeapReleaseSchedule schedule{std::chrono::seconds{5}};
    for (const Step& step : c.steps) {
      const Clock::time_point at = origin + std::chrono::seconds{step.at_s};
      switch (step.kind) {
        case start:
          schedule.use_started();
          break;
        case end:
          schedule.use_ended(at);
          break;
        case ask:
          EXPECT_EQ(schedule.release_now(at), step.releases) << c.shows << ", asked at " << step.at_s << " s";
          break;
      }
    }
  }
}

// Counts the releases that the waiting thread runs and lets the test wait for the next one.
class CountedRelease {
 public:
  void operator()() {
    {
      std::lock_guard lock(mutex_);
      ++released_;
    }
    changed_.notify_all();
  }
  // The count once it has reached `count`, or as it stands when that takes far longer than it should.
  int wait_for(int count) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds{20}, [&] { return released_ >= count; });
    return released_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int released_ = 0;
};

TEST(IdleHeapRelease, ItsThreadReleasesAfterTheLastUseOfEachStretch) {
  CountedRelease counted;
  // No quiet period: the release is due the moment the last use ends, so the test waits for no clock.
  IdleHeapRelease release{std::chrono::seconds{0}, [&counted] { counted(); }};
  {
    const HeapInUse first{release};
    {
      const HeapInUse second{release};
      EXPECT_EQ(release.counts().in_use, 2);
    }
    EXPECT_EQ(release.counts().in_use, 1);
  }
  EXPECT_EQ(counted.wait_for(1), 1);
  EXPECT_EQ(release.counts().in_use, 0);
  EXPECT_EQ(release.counts().ended, 2u);

  { const HeapInUse later{release}; }
  EXPECT_EQ(counted.wait_for(2), 2) << "a use after a release makes another one due";
}

}  // namespace
}  // namespace velmorant
