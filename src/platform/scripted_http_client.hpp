#pragma once

// An HttpClient for tests and fuzzers: every request is answered by a function of the request, with no
// socket involved. The body streams in chunks of a fixed size so readers meet split bodies too.

#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/http_client.hpp"

namespace velmorant {

struct ScriptedReply {
  int status = 200;
  std::string body;
  bool declare_length = true;  // whether the head carries the body's length
};

// none: the request fails as if no connection could be made.
using ScriptedAnswer = std::function<std::optional<ScriptedReply>(const HttpRequest&)>;

class ScriptedHttpClient final : public HttpClient {
 public:
  explicit ScriptedHttpClient(ScriptedAnswer answer, std::size_t chunk_size = 4096)
      : answer_(std::move(answer)), chunk_size_(chunk_size == 0 ? 1 : chunk_size) {}

  std::expected<void, HttpFailure> send(const HttpRequest& request, ResponseHandler& handler) override;

 private:
  ScriptedAnswer answer_;
  std::size_t chunk_size_;
};

// A client factory handing out scripted clients that share one answer function.
HttpClientFactory scripted_http_client_factory(ScriptedAnswer answer, std::size_t chunk_size = 4096);

}  // namespace velmorant
