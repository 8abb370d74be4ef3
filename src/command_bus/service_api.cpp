#include "command_bus/service_api.hpp"

#include "command_bus/message_reader.hpp"
#include "support/url.hpp"

namespace velmorant {
namespace {

const std::vector<std::string> kHeartbeatCapabilities = {"odata", "epf", "thin-client"};

bool is_success(int status) {
  return status >= 200 && status <= 299;
}

// Takes the status, and the whole body only when the status is 2xx and the caller wants it. A body past
// the limit is not kept: reading stops there, whether the length was declared or not.
class ReplyCollector final : public ResponseHandler {
 public:
  explicit ReplyCollector(bool wants_body) : wants_body_(wants_body) {}
  HeadDecision on_head(int status, std::optional<std::uint64_t> content_length) override {
    status_ = status;
    if (!wants_body_ || !is_success(status)) return HeadDecision::stop;
    if (content_length && *content_length > kMaxServiceReplyBytes) {
      too_large_ = true;
      return HeadDecision::stop;
    }
    return HeadDecision::read_body;
  }
  bool on_body(std::string_view chunk) override {
    if (body_.size() + chunk.size() > kMaxServiceReplyBytes) {
      too_large_ = true;
      body_ = std::string();
      return false;
    }
    body_.append(chunk);
    return true;
  }
  int status() const { return status_; }
  bool too_large() const { return too_large_; }
  std::string take_body() { return std::move(body_); }

 private:
  bool wants_body_;
  int status_ = 0;
  bool too_large_ = false;
  std::string body_;
};

HttpRequest json_post(std::string url, std::string body) {
  return HttpRequest{"POST", std::move(url), {{"Content-Type", "application/json"}}, std::move(body)};
}

// Sends the request; the reply body of a 2xx status when wanted, or the error text.
std::expected<std::string, std::string> exchange(HttpClient& client, const HttpRequest& request,
                                                 std::string_view call, bool wants_body) {
  ReplyCollector reply(wants_body);
  if (auto sent = client.send(request, reply); !sent)
    return std::unexpected(std::move(sent.error().description));
  if (!is_success(reply.status())) {
    return std::unexpected(std::string(call) + " HTTP " + http_status_text(reply.status()));
  }
  if (reply.too_large()) return std::unexpected(describe_http_failure(HttpFailureKind::body, request.url));
  return reply.take_body();
}

std::string decode_failure(const HttpRequest& request) {
  return describe_http_failure(HttpFailureKind::decode, request.url);
}

}  // namespace

std::string heartbeat_url(const ServiceEndpoint& endpoint) {
  return endpoint.base_url + "/agents/heartbeat";
}

std::string pending_commands_url(const ServiceEndpoint& endpoint) {
  // Encoded so that an id holding "&", "#", "+", "%" or a blank reaches the service as itself.
  return endpoint.base_url +
         "/agents/commands/pending?tenantId=" + percent_encode_query_component(endpoint.tenant_id) +
         "&agentId=" + percent_encode_query_component(endpoint.agent_id);
}

std::string command_result_url(const ServiceEndpoint& endpoint, std::string_view command_id) {
  return endpoint.base_url + "/agents/commands/" + percent_encode_path_segment(command_id) + "/result";
}

std::expected<HeartbeatResponse, std::string> send_heartbeat(HttpClient& client,
                                                             const ServiceEndpoint& endpoint) {
  HeartbeatRequest body{endpoint.agent_id, endpoint.tenant_id, "ready", kHeartbeatCapabilities, std::nullopt};
  HttpRequest request = json_post(heartbeat_url(endpoint), to_json_text(body));
  auto reply = exchange(client, request, "heartbeat", true);
  if (!reply) return std::unexpected(std::move(reply.error()));
  auto response = read_heartbeat_response(*reply);
  if (!response) return std::unexpected(decode_failure(request));
  return std::move(*response);
}

std::expected<std::vector<PendingCommand>, std::string> poll_pending_commands(
    HttpClient& client, const ServiceEndpoint& endpoint) {
  HttpRequest request{"GET", pending_commands_url(endpoint), {}, std::nullopt};
  auto reply = exchange(client, request, "poll", true);
  if (!reply) return std::unexpected(std::move(reply.error()));
  auto response = read_pending_commands_response(*reply);
  if (!response) return std::unexpected(decode_failure(request));
  return std::move(response->commands);
}

std::expected<void, std::string> submit_command_result(HttpClient& client, const ServiceEndpoint& endpoint,
                                                       const LocalCommand& row,
                                                       const StoredCommandResult& result,
                                                       std::string_view started_at,
                                                       std::string_view finished_at) {
  CommandResultSubmission body{
      row.command_id,           endpoint.tenant_id,       endpoint.agent_id,        result.status,
      std::string(started_at),  std::string(finished_at), result.selected_strategy, result.external_reference,
      result.normalized_errors, result.retryable,         row.correlation_id};
  HttpRequest request = json_post(command_result_url(endpoint, row.command_id), to_json_text(body));
  auto reply = exchange(client, request, "result submit", false);
  if (!reply) return std::unexpected(std::move(reply.error()));
  return {};
}

}  // namespace velmorant
