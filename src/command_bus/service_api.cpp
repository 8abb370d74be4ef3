/*
 * Builds the heartbeat, poll and result-submission requests from a ServiceEndpoint and turns each
 * reply into a record or an error string. Heartbeat and poll go through read_reply, which checks
 * the base URL, fetches at most kMaxServiceReplyBytes and requires a 2xx status before the body is
 * parsed. A body that does not parse is reported as the client's decode failure for the URL, not
 * as the parser's message. Submission checks the base URL and the status the same way but fetches
 * only the status.
 */
#include "command_bus/service_api.hpp"

#include "command_bus/command_bus.hpp"
#include "command_bus/message_reader.hpp"
#include "platform/body_collector.hpp"
#include "support/return_if_error.hpp"
#include "support/url.hpp"

namespace velmorant {
namespace {

// Sent in every heartbeat; each request body takes its own copy of the vector.
const std::vector<std::string> kHeartbeatCapabilities = {"odata", "epf", "thin-client"};

// Only POST requests carry a body and the JSON content type; the poll's GET has neither.
HttpRequest json_post(std::string url, std::string body) {
  return HttpRequest{"POST", std::move(url), {{"Content-Type", "application/json"}}, std::move(body)};
}

// "<call> HTTP " and the status text for a status outside 2xx.
std::expected<void, std::string> check_status(std::string_view call, int status) {
  if (is_success_status(status)) return {};
  // For a 404 from the poll, the text is "poll HTTP " followed by http_status_text(404).
  return std::unexpected(std::string(call) + " HTTP " + http_status_text(status));
}

// A base URL that does not parse fails every request with the client's error for that, even where the
// joined text would parse: "http:" and "/agents/heartbeat" name the host "agents".
std::expected<void, std::string> check_base_url(const ServiceEndpoint& endpoint, const HttpRequest& request) {
  // Only the base URL is parsed, not the joined request URL.
  auto base = parse_url(endpoint.base_url);
  if (base) return {};
  return std::unexpected(make_invalid_url_failure(request.url, base.error().reason).description);
}

// The body of a 2xx reply, or the error text.
std::expected<std::string, std::string> read_reply(HttpClient& client, const ServiceEndpoint& endpoint,
                                                   const HttpRequest& request, std::string_view call) {
  // Returns before the fetch, so a base URL that does not parse sends no request.
  VELMORANT_RETURN_IF_ERROR(check_base_url(endpoint, request));
  auto reply = client.fetch(request, kMaxServiceReplyBytes);
  // The client's description of a failed transfer is passed on unchanged.
  if (!reply) return std::unexpected(std::move(reply.error().description));
  VELMORANT_RETURN_IF_ERROR(check_status(call, reply->status));
  return std::move(reply->body);
}

std::string decode_failure(const HttpRequest& request) {
  // The parser's own error is discarded; the text names only the request URL.
  return describe_http_failure(HttpFailureKind::decode, request.url);
}

}  // namespace

std::string heartbeat_url(const ServiceEndpoint& endpoint) {
  // The base URL is joined as it stands, with no slash added or removed.
  return endpoint.base_url + "/agents/heartbeat";
}

std::string pending_commands_url(const ServiceEndpoint& endpoint) {
  // Encoded so that an id holding "&", "#", "+", "%" or a blank reaches the service as itself.
  return endpoint.base_url +
         "/agents/commands/pending?tenantId=" + percent_encode_query_component(endpoint.tenant_id) +
         "&agentId=" + percent_encode_query_component(endpoint.agent_id);
}

std::string command_result_url(const ServiceEndpoint& endpoint, std::string_view command_id) {
  // The command id is encoded as a single path segment between the fixed parts.
  return endpoint.base_url + "/agents/commands/" + percent_encode_path_segment(command_id) + "/result";
}

std::expected<HeartbeatResponse, std::string> send_heartbeat(HttpClient& client,
                                                             const ServiceEndpoint& endpoint) {
  // run_state is always ready and schema_snapshot_id is always absent, so the key is written as
  // null.
  HeartbeatRequest body{.agent_id = endpoint.agent_id,
                        .tenant_id = endpoint.tenant_id,
                        .run_state = std::string(kRunStateReady),
                        .capabilities = kHeartbeatCapabilities,
                        .schema_snapshot_id = std::nullopt};
  HttpRequest request = json_post(heartbeat_url(endpoint), to_json_text(body));
  VELMORANT_ASSIGN_OR_RETURN(const std::string reply, read_reply(client, endpoint, request, "heartbeat"));
  auto response = read_heartbeat_response(reply);
  // A 2xx reply that does not match HeartbeatResponse still counts as a failure.
  if (!response) return std::unexpected(decode_failure(request));
  return std::move(*response);
}

std::expected<std::vector<PendingCommand>, std::string> poll_pending_commands(
    HttpClient& client, const ServiceEndpoint& endpoint) {
  // A GET with no headers and no body; both ids travel in the query string.
  HttpRequest request{"GET", pending_commands_url(endpoint), {}, std::nullopt};
  VELMORANT_ASSIGN_OR_RETURN(const std::string reply, read_reply(client, endpoint, request, "poll"));
  auto response = read_pending_commands_response(reply);
  if (!response) return std::unexpected(decode_failure(request));
  // Only the commands list is returned; an empty list is a success.
  return std::move(response->commands);
}

std::expected<void, std::string> submit_command_result(HttpClient& client, const ServiceEndpoint& endpoint,
                                                       const LocalCommand& row,
                                                       const StoredCommandResult& result,
                                                       std::string_view started_at,
                                                       std::string_view finished_at) {
  // The identity comes from the row (its command id and correlation id), the tenant and agent from
  // the endpoint, and every outcome field from the result.
  CommandResultSubmission body{.command_id = row.command_id,
                               .tenant_id = endpoint.tenant_id,
                               .agent_id = endpoint.agent_id,
                               .status = result.status,
                               .started_at = std::string(started_at),
                               .finished_at = std::string(finished_at),
                               .selected_strategy = result.selected_strategy,
                               .external_reference = result.external_reference,
                               .normalized_errors = result.normalized_errors,
                               .retryable = result.retryable,
                               .correlation_id = row.correlation_id};
  HttpRequest request = json_post(command_result_url(endpoint, row.command_id), to_json_text(body));
  VELMORANT_RETURN_IF_ERROR(check_base_url(endpoint, request));
  // The reply's body is never read.
  auto status = client.fetch_status(request);
  if (!status) return std::unexpected(std::move(status.error().description));
  // Only the status decides success, since the reply body is never read.
  return check_status("result submit", *status);
}

}  // namespace velmorant
