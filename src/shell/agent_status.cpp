#include "shell/agent_status.hpp"

#include "support/text.hpp"

namespace velmorant {

std::expected<std::string, std::string> validate_telemetry_event_name(std::string_view name) {
  if (is_blank(name)) return std::unexpected(std::string("Telemetry event name cannot be empty."));
  return std::string(name);
}

AgentStatusReply agent_status_reply() {
  // The name always passes and no event is sent anywhere; the check stays so the name has one owner.
  (void)validate_telemetry_event_name("agent.status.read");
  return {AgentRunState::ready, list_runner_capabilities(), LocalQueueCounts{0, 0}};
}

}  // namespace velmorant
