/*
 * Stands in for the HTTP client in tests. Each request is recorded with the virtual second it
 * arrived, and a responder function picks its reply. The virtual clock then advances by the
 * reply's duration. Finally the handler is given the head, and the body if it asks for it; the
 * record notes whether the body was handed over.
 */
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/http_client.hpp"
#include "testing/virtual_clock.hpp"

namespace velmorant::testing {

struct FakeReply {
  FakeReply(int status_code, std::string reply_body) : status(status_code), body(std::move(reply_body)) {}
  FakeReply(int status_code, std::string reply_body, std::optional<HttpFailure> transfer_failure,
            std::chrono::milliseconds virtual_duration = std::chrono::milliseconds(0))
      : status(status_code),
        body(std::move(reply_body)),
        failure(std::move(transfer_failure)),
        takes(virtual_duration) {}

  int status = 200;
  std::string body;
  std::optional<HttpFailure> failure;  // a transfer that failed instead of answering
  std::chrono::milliseconds takes{0};  // virtual time the request spends
};

struct SeenRequest {
  HttpRequest request;
  long at_seconds = 0;
  bool body_read = false;
};

// The service API in process: a function answers each request, and every request is kept.
class FakeServiceClient final : public HttpClient {
 public:
  using Responder = std::function<FakeReply(const HttpRequest&)>;
  FakeServiceClient(VirtualClock& clock, Responder responder)
      : clock_(clock), responder_(std::move(responder)) {}

  std::expected<void, HttpFailure> send(const HttpRequest& request, ResponseHandler& handler) override {
    // The request is recorded before the responder runs, so it is kept even when the reply is a
    // failure, stamped with the time before the advance.
    seen_.push_back({.request = request, .at_seconds = clock_.seconds(), .body_read = false});
    FakeReply reply = responder_(request);
    clock_.advance(reply.takes);
    // A failure returns after the clock has advanced, and the handler sees nothing.
    if (reply.failure) return std::unexpected(*reply.failure);
    // The length given with the head is the body's byte count.
    if (handler.on_head(reply.status, reply.body.size()) == HeadDecision::read_body) {
      seen_.back().body_read = true;
      handler.on_body(reply.body);
    }
    return {};
  }

  const std::vector<SeenRequest>& seen() const { return seen_; }
  // The requests whose URL contains the text, in order.
  std::vector<SeenRequest> seen_with(std::string_view url_part) const {
    std::vector<SeenRequest> out;
    for (const auto& request : seen_) {
      if (request.request.url.find(url_part) != std::string::npos) out.push_back(request);
    }
    return out;
  }

 private:
  VirtualClock& clock_;
  Responder responder_;
  std::vector<SeenRequest> seen_;
};

}  // namespace velmorant::testing
