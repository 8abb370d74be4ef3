#pragma once

// The three requests to the service API. Each answers its record or the error text that the loop records:
// the client's description of a failed transfer or of a reply it could not decode, or "<call> HTTP "
// and the status text for a status outside 2xx.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "command_bus/local_queue.hpp"
#include "command_bus/service_messages.hpp"
#include "platform/http_client.hpp"

namespace velmorant {

// The most of a reply body that is read; a longer one counts as a body that cannot be read.
inline constexpr std::uint64_t kMaxServiceReplyBytes = 16777216;

struct ServiceEndpoint {
  std::string base_url;  // normalised
  std::string agent_id;
  std::string tenant_id;
};

std::expected<HeartbeatResponse, std::string> send_heartbeat(HttpClient& client,
                                                             const ServiceEndpoint& endpoint);

std::expected<std::vector<PendingCommand>, std::string> poll_pending_commands(
    HttpClient& client, const ServiceEndpoint& endpoint);

std::expected<void, std::string> submit_command_result(HttpClient& client, const ServiceEndpoint& endpoint,
                                                       const LocalCommand& row,
                                                       const StoredCommandResult& result,
                                                       std::string_view started_at,
                                                       std::string_view finished_at);

// The URLs, as the requests use them.
std::string heartbeat_url(const ServiceEndpoint& endpoint);
std::string pending_commands_url(const ServiceEndpoint& endpoint);
std::string command_result_url(const ServiceEndpoint& endpoint, std::string_view command_id);

}  // namespace velmorant
