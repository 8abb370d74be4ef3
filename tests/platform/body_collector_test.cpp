#include "platform/body_collector.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace velmorant {
namespace {

// `total` bytes in pieces of `size`, the last one shorter.
std::vector<std::size_t> pieces_of(std::size_t size, std::size_t total) {
  std::vector<std::size_t> pieces(total / size, size);
  if (total % size != 0) pieces.push_back(total % size);
  return pieces;
}

// What the collector holds in memory while a 2xx body streams in, whichever way it arrives. The status and
// refusal rules are pinned through their callers (the OData fetch and the service API tests).
TEST(BodyCollector, TheBufferNeverHoldsMoreThanTheLimit) {
  constexpr std::uint64_t kLimit = 1000;
  struct Case {
    const char* shows;
    std::optional<std::uint64_t> declared;
    std::vector<std::size_t> pieces;
    std::optional<std::size_t> kept;                     // none: refused as too large
    std::optional<std::size_t> capacity = std::nullopt;  // of the body kept, where it is known
  };
  const std::vector<Case> cases = {
      {"a declared length is what is reserved", 600, {300, 300}, 600, 600},
      {"small pieces without a length fill up to the limit, not past it", {}, pieces_of(7, 1000), 1000, 1000},
      // Reserved once at the head: a buffer that grew as the body came would end smaller, or in steps.
      {"a short body without a length stays in the limit reserved at the head",
       {},
       pieces_of(7, 300),
       300,
       1000},
      {"one byte without a length", {}, {1}, 1, 1000},
      {"half the limit without a length", {}, pieces_of(100, 500), 500, 1000},
      {"pieces past a declared length double up to the limit, not past it", 10, pieces_of(7, 1000), 1000},
      {"the piece that crosses the limit drops what was read", {}, {600, 401}, std::nullopt},
      {"a declared length over the limit reads nothing", 1001, {}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shows);
    BodyCollector collector{kLimit};
    bool reading = collector.on_head(200, c.declared) == HeadDecision::read_body;
    std::size_t offered = 0;
    for (std::size_t size : c.pieces) {
      if (!reading) break;
      reading = collector.on_body(std::string(size, 'x'));
      offered += size;
    }
    EXPECT_EQ(collector.too_large(), !c.kept);
    const std::string body = collector.take_body();
    EXPECT_LE(body.capacity(), kLimit);
    if (c.kept) {
      EXPECT_EQ(body.size(), *c.kept);
      EXPECT_EQ(offered, *c.kept);
      if (c.capacity) {
        EXPECT_EQ(body.capacity(), *c.capacity);
      }
    } else {
      EXPECT_TRUE(body.empty());
      EXPECT_LT(body.capacity(), 100u) << "the refused body's buffer is given back";
    }
  }
}

}  // namespace
}  // namespace velmorant
