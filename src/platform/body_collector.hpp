#pragma once

// The one reader of a reply's body into memory, with its size limit; each caller maps what it found (the
// status, a body too large) to its own errors.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/http_client.hpp"

namespace velmorant {

// 200 to 299.
bool is_success_status(int status);

// Keeps the body of a 2xx reply, at most `max_bytes` of it; any other status stops the transfer at its head,
// so that its body is never read. A declared length over the limit stops at the head too, and a running total
// that would pass it stops at the chunk that crosses it; either way nothing read is kept. The buffer is
// reserved from a declared length, or as the limit without one, and never grows past the limit.
class BodyCollector final : public ResponseHandler {
 public:
  explicit BodyCollector(std::uint64_t max_bytes) : max_bytes_(max_bytes) {}

  HeadDecision on_head(int status, std::optional<std::uint64_t> content_length) override;
  bool on_body(std::string_view chunk) override;

  // 0 until the head has arrived.
  int status() const { return status_; }
  bool too_large() const { return too_large_; }
  std::string take_body() { return std::move(body_); }

 private:
  void grow_to(std::size_t capacity);

  std::uint64_t max_bytes_;
  int status_ = 0;
  bool too_large_ = false;
  std::string body_;
};

}  // namespace velmorant
