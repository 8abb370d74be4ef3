/*
 * Plays a scripted reply through a ResponseHandler: the head first, then the body in slices no
 * larger than chunk_size_, with the handler able to stop after either.
 */
#include "platform/scripted_http_client.hpp"

#include <algorithm>
#include <string_view>

namespace velmorant {

std::expected<void, HttpFailure> ScriptedHttpClient::send(const HttpRequest& request,
                                                          ResponseHandler& handler) {
  std::optional<ScriptedReply> reply = answer_(request);
  // No reply means a failed connection, reported as a request failure for the URL.
  if (!reply) return std::unexpected(make_http_failure(HttpFailureKind::request, request.url));
  std::optional<std::uint64_t> length;
  if (reply->declare_length) length = reply->body.size();
  if (handler.on_head(reply->status, length) == HeadDecision::stop) return {};
  std::string_view rest = reply->body;
  while (!rest.empty()) {
    // With 4096-byte chunks, a 10000-byte body arrives as 4096, 4096, then 1808 bytes.
    std::size_t count = std::min(chunk_size_, rest.size());
    if (!handler.on_body(rest.substr(0, count))) return {};
    rest.remove_prefix(count);
  }
  return {};
}

HttpClientFactory scripted_http_client_factory(ScriptedAnswer answer, std::size_t chunk_size) {
  return [answer = std::move(answer),
          chunk_size](const HttpClientOptions&) -> std::expected<std::unique_ptr<HttpClient>, HttpFailure> {
    return std::make_unique<ScriptedHttpClient>(answer, chunk_size);
  };
}

}  // namespace velmorant
