/*
 * Describes the agent's status reply and its parts to the JSON record layer: the run state by wire
 * name, the local queue counts, and the reply that joins the state, the runner capabilities and
 * the counts. Each description gives a field's JSON key and marks every field required.
 */
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "integrations/epf_runner/runner_capabilities.hpp"
#include "support/json_record.hpp"

namespace velmorant {

enum class AgentRunState { ready, degraded, offline };

template <>
struct EnumDescription<AgentRunState> {
  // Wire names in enumerator order, so ready is index 0.
  static constexpr std::array<std::string_view, 3> wire_names{"ready", "degraded", "offline"};
};

struct LocalQueueCounts {
  std::uint32_t pending_jobs = 0;
  std::uint32_t failed_jobs = 0;
};

template <>
struct RecordDescription<LocalQueueCounts> {
  static constexpr std::string_view name = "LocalQueueCounts";
  // JSON keys are camelCase while the members are snake_case.
  static constexpr auto fields = std::tuple{required("pendingJobs", &LocalQueueCounts::pending_jobs),
                                            required("failedJobs", &LocalQueueCounts::failed_jobs)};
};

struct AgentStatusReply {
  AgentRunState run_state = AgentRunState::ready;
  std::vector<RunnerCapability> capabilities;
  LocalQueueCounts local_queue;
};

template <>
struct RecordDescription<AgentStatusReply> {
  static constexpr std::string_view name = "AgentStatusReply";
  static constexpr auto fields = std::tuple{required("runState", &AgentStatusReply::run_state),
                                            required("capabilities", &AgentStatusReply::capabilities),
                                            required("localQueue", &AgentStatusReply::local_queue)};
};

// An unchanged copy of the name, or an error when it is blank.
std::expected<std::string, std::string> validate_telemetry_event_name(std::string_view name);

// A fixed reply: ready, the runner capabilities, and zero pending and failed jobs.
AgentStatusReply agent_status_reply();

}  // namespace velmorant
