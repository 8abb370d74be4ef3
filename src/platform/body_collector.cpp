#include "platform/body_collector.hpp"

#include <algorithm>
#include <utility>

namespace velmorant {

bool is_success_status(int status) {
  return status >= 200 && status <= 299;
}

HeadDecision BodyCollector::on_head(int status, std::optional<std::uint64_t> content_length) {
  status_ = status;
  if (!is_success_status(status)) return HeadDecision::stop;
  if (content_length && *content_length > max_bytes_) {
    too_large_ = true;
    return HeadDecision::stop;
  }
  // Without a declared length the limit is reserved whole: pages never written cost address space, not
  // memory, where a buffer that doubled as it filled would hold its old and its new self at once.
  grow_to(static_cast<std::size_t>(content_length.value_or(max_bytes_)));
  return HeadDecision::read_body;
}

bool BodyCollector::on_body(std::string_view chunk) {
  const std::size_t needed = body_.size() + chunk.size();
  if (needed > max_bytes_) {
    too_large_ = true;
    std::string().swap(body_);
    return false;
  }
  // A body longer than its declared length: the buffer doubles as it fills, up to the limit and no further.
  if (needed > body_.capacity())
    grow_to(static_cast<std::size_t>(
        std::min<std::uint64_t>(std::max(needed, 2 * body_.capacity()), max_bytes_)));
  body_.append(chunk);
  return true;
}

// Growing a string in place may round its capacity up to twice the old one, past the limit; a fresh buffer
// takes what it is asked for.
void BodyCollector::grow_to(std::size_t capacity) {
  std::string grown;
  grown.reserve(capacity);
  grown.append(body_);
  body_ = std::move(grown);
}

}  // namespace velmorant
