/*
 * Plain structs, each paired with a RecordDescription specialisation that maps every member to its
 * camelCase key and marks it required or optional. When a reply is read, a missing required key
 * fails the read, an absent optional key leaves the member at its default, and an unlisted key is
 * skipped. The order of each fields tuple is also the order an array-form record must follow,
 * value by value.
 */
#pragma once

// The bodies exchanged with the service API and the result kept in the queue until the service accepts it.
// Written through the record tables (compact, every key, absent values as null); read by the message reader.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "support/json_record.hpp"
#include "support/json_value.hpp"

namespace velmorant {

// Only ever written, never read, in the code shown.
struct HeartbeatRequest {
  std::string agent_id;
  std::string tenant_id;
  std::string run_state;
  std::vector<std::string> capabilities;
  std::optional<std::string> schema_snapshot_id;
};

// The reply to a heartbeat; both keys must be present.
struct HeartbeatResponse {
  std::string acknowledged_at;
  std::uint32_t pending_command_count = 0;
};

// One command as the poll returns it; every key is required.
struct PendingCommand {
  std::string command_id;
  std::string command_type;
  std::string idempotency_key;
  // Any JSON value, kept as a tree: it is read whole rather than mapped to fields.
  JsonValue payload;
  std::string deadline_at;
  std::string correlation_id;
};

// A missing "commands" key fails the poll, while an empty array is accepted.
struct PendingCommandsResponse {
  std::vector<PendingCommand> commands;
};

// The body sent for one command: StoredCommandResult's outcome fields plus the identity and the
// timing.
struct CommandResultSubmission {
  std::string command_id;
  std::string tenant_id;
  std::string agent_id;
  std::string status;
  std::string started_at;
  std::string finished_at;
  std::optional<std::string> selected_strategy;
  std::optional<std::string> external_reference;
  std::vector<std::string> normalized_errors;
  bool retryable = false;
  std::string correlation_id;
};

// The text kept in pending_result between execution and acceptance. If it cannot be read back, the
// row is failed closed rather than executed again.
struct StoredCommandResult {
  std::string status;
  std::optional<std::string> selected_strategy;
  std::optional<std::string> external_reference;
  std::vector<std::string> normalized_errors;
  bool retryable = false;
};

template <>
struct RecordDescription<HeartbeatRequest> {
  static constexpr std::string_view name = "HeartbeatRequest";
  // Only schemaSnapshotId may be missing on reading.
  static constexpr auto fields = std::tuple{
      required("agentId", &HeartbeatRequest::agent_id), required("tenantId", &HeartbeatRequest::tenant_id),
      required("runState", &HeartbeatRequest::run_state),
      required("capabilities", &HeartbeatRequest::capabilities),
      optional("schemaSnapshotId", &HeartbeatRequest::schema_snapshot_id)};
};

template <>
struct RecordDescription<HeartbeatResponse> {
  static constexpr std::string_view name = "HeartbeatResponse";
  static constexpr auto fields =
      std::tuple{required("acknowledgedAt", &HeartbeatResponse::acknowledged_at),
                 required("pendingCommandCount", &HeartbeatResponse::pending_command_count)};
};

template <>
struct RecordDescription<PendingCommand> {
  static constexpr std::string_view name = "PendingCommand";
  // A single command missing any of these keys fails the whole poll reply, because the reply is
  // read as one document.
  static constexpr auto fields = std::tuple{required("commandId", &PendingCommand::command_id),
                                            required("commandType", &PendingCommand::command_type),
                                            required("idempotencyKey", &PendingCommand::idempotency_key),
                                            required("payload", &PendingCommand::payload),
                                            required("deadlineAt", &PendingCommand::deadline_at),
                                            required("correlationId", &PendingCommand::correlation_id)};
};

template <>
struct RecordDescription<PendingCommandsResponse> {
  static constexpr std::string_view name = "PendingCommandsResponse";
  static constexpr auto fields = std::tuple{required("commands", &PendingCommandsResponse::commands)};
};

template <>
struct RecordDescription<CommandResultSubmission> {
  static constexpr std::string_view name = "CommandResultSubmission";
  // selectedStrategy and externalReference are optional, and all other fields are required.
  static constexpr auto fields =
      std::tuple{required("commandId", &CommandResultSubmission::command_id),
                 required("tenantId", &CommandResultSubmission::tenant_id),
                 required("agentId", &CommandResultSubmission::agent_id),
                 required("status", &CommandResultSubmission::status),
                 required("startedAt", &CommandResultSubmission::started_at),
                 required("finishedAt", &CommandResultSubmission::finished_at),
                 optional("selectedStrategy", &CommandResultSubmission::selected_strategy),
                 optional("externalReference", &CommandResultSubmission::external_reference),
                 required("normalizedErrors", &CommandResultSubmission::normalized_errors),
                 required("retryable", &CommandResultSubmission::retryable),
                 required("correlationId", &CommandResultSubmission::correlation_id)};
};

template <>
struct RecordDescription<StoredCommandResult> {
  static constexpr std::string_view name = "StoredCommandResult";
  // normalizedErrors and retryable are required, so a stored result without them counts as
  // corrupted.
  static constexpr auto fields =
      std::tuple{required("status", &StoredCommandResult::status),
                 optional("selectedStrategy", &StoredCommandResult::selected_strategy),
                 optional("externalReference", &StoredCommandResult::external_reference),
                 required("normalizedErrors", &StoredCommandResult::normalized_errors),
                 required("retryable", &StoredCommandResult::retryable)};
};

}  // namespace velmorant
