#pragma once

#include <cstdint>

namespace velmorant {

// The numbers the page's images and listeners are known by: one counter for all of them, so no two share
// an id. It goes on across pages, so an id of a page that ended never names what a later page holds.
class ResourceIds {
 public:
  std::uint32_t take() { return next_++; }

 private:
  std::uint32_t next_ = 1;
};

}  // namespace velmorant
