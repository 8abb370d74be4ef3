#include "platform/heap_release.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <vector>

namespace velmorant {
namespace {

long resident_bytes() {
  std::ifstream statm("/proc/self/statm");
  long total = 0, resident = 0;
  statm >> total >> resident;
  return resident * sysconf(_SC_PAGESIZE);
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

}  // namespace
}  // namespace velmorant
