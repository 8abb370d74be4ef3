/*
 * Declares the wire types and entry points of the readiness-report command. It covers the request
 * (a snapshot plus an optional correlation id), the report with its totals and status, the hash
 * input from which the report id is derived, and three error records. The error records share one
 * record name and differ only in their "code" tag. A request is read with
 * deserialize_readiness_request, judged by build_connection_readiness_report, and written with
 * serialize_readiness_report or serialize_readiness_error.
 */
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>
#include <vector>

#include "integrations/metadata/metadata_snapshot.hpp"
#include "integrations/readiness_report/readiness_check.hpp"
#include "support/json_record.hpp"

namespace velmorant {

// The command's argument "request". Unlike the snapshot inside it, it refuses keys it does not declare.
struct ConnectionReadinessReportRequest {
  MetadataSnapshot metadata_snapshot;
  // Screened for credential-like text and carried onto the report unchanged, but never part of the
  // report id.
  std::optional<std::string> correlation_id;
};

template <>
struct RecordDescription<ConnectionReadinessReportRequest> {
  static constexpr std::string_view name = "ConnectionReadinessReportRequest";
  // A request without "metadataSnapshot" fails to deserialize; "correlationId" may be absent.
  static constexpr auto fields =
      std::tuple{required("metadataSnapshot", &ConnectionReadinessReportRequest::metadata_snapshot),
                 optional("correlationId", &ConnectionReadinessReportRequest::correlation_id)};
};

enum class ReadinessReportStatus { ready, needs_admin_setup, review_only };

template <>
struct EnumDescription<ReadinessReportStatus> {
  // These names are listed in enumerator order (ready, needs_admin_setup, review_only); keep both
  // lists aligned when adding a status.
  static constexpr std::array<std::string_view, 3> wire_names{"ready", "needs-admin-setup", "review-only"};
};

// Counts over the checks that are not informational.
struct ReadinessTotals {
  // found + critical_missing + warnings always equals required, because count_totals places each
  // non-info check in exactly one of the three.
  std::uint64_t found = 0;
  std::uint64_t required = 0;
  std::uint64_t critical_missing = 0;
  std::uint64_t warnings = 0;
};

template <>
struct RecordDescription<ReadinessTotals> {
  static constexpr std::string_view name = "ReadinessTotals";
  static constexpr auto fields =
      std::tuple{required("found", &ReadinessTotals::found), required("required", &ReadinessTotals::required),
                 required("criticalMissing", &ReadinessTotals::critical_missing),
                 required("warnings", &ReadinessTotals::warnings)};
};

struct ConnectionReadinessReport {
  // A digest of this report's snapshot ids, status, totals, sections and limitations, so any
  // change to the findings changes it.
  std::string report_id;
  std::string metadata_snapshot_id;
  std::string schema_hash;
  // Value-initialized to ready, the first enumerator, until the builder sets it from the totals.
  ReadinessReportStatus status{};
  std::string summary;
  ReadinessTotals totals;
  std::vector<ReadinessSection> sections;
  std::vector<std::string> limitations;
  // Milliseconds since the Unix epoch, read from the clock once and after the report id is made.
  u128 generated_at_unix_ms = 0;
  // Absent when the request carried none.
  std::optional<std::string> correlation_id;
};

template <>
struct RecordDescription<ConnectionReadinessReport> {
  static constexpr std::string_view name = "ConnectionReadinessReport";
  static constexpr auto fields = std::tuple{
      required("reportId", &ConnectionReadinessReport::report_id),
      required("metadataSnapshotId", &ConnectionReadinessReport::metadata_snapshot_id),
      required("schemaHash", &ConnectionReadinessReport::schema_hash),
      required("status", &ConnectionReadinessReport::status),
      required("summary", &ConnectionReadinessReport::summary),
      required("totals", &ConnectionReadinessReport::totals),
      required("sections", &ConnectionReadinessReport::sections),
      required("limitations", &ConnectionReadinessReport::limitations),
      required("generatedAtUnixMs", &ConnectionReadinessReport::generated_at_unix_ms),
      optional("correlationId", &ConnectionReadinessReport::correlation_id),
  };
};

// What the report id is derived from: the findings and the snapshot's ids, never the time or correlation ids.
struct ReadinessReportHashInput {
  // Mirrors six report fields. A report field that should affect the id has to be added both here
  // and in readiness_report_id.
  std::string metadata_snapshot_id;
  std::string schema_hash;
  ReadinessReportStatus status{};
  ReadinessTotals totals;
  std::vector<ReadinessSection> sections;
  std::vector<std::string> limitations;
};

template <>
struct RecordDescription<ReadinessReportHashInput> {
  static constexpr std::string_view name = "ReadinessReportHashInput";
  static constexpr auto fields = std::tuple{
      required("metadataSnapshotId", &ReadinessReportHashInput::metadata_snapshot_id),
      required("schemaHash", &ReadinessReportHashInput::schema_hash),
      required("status", &ReadinessReportHashInput::status),
      required("totals", &ReadinessReportHashInput::totals),
      required("sections", &ReadinessReportHashInput::sections),
      required("limitations", &ReadinessReportHashInput::limitations),
  };
};

// ---- Errors, tagged by "code" ----

struct ReadinessEmptySnapshotError {
  // Filled from kEmptySnapshotRemediation by the builder.
  std::string remediation;
};
struct ReadinessSecretMaterialRejectedError {
  // Filled from kSecretMaterialRemediation by the builder.
  std::string remediation;
};
struct ReadinessInternalError {
  std::string reason;
};

template <>
struct RecordDescription<ReadinessEmptySnapshotError> {
  // All three errors share the record name "ConnectionReadinessReportError"; only the "code" tag
  // value (emptySnapshot, secretMaterialRejected or internal) tells them apart.
  static constexpr std::string_view name = "ConnectionReadinessReportError";
  static constexpr std::string_view tag_key = "code";
  static constexpr std::string_view tag = "emptySnapshot";
  static constexpr auto fields =
      std::tuple{required("remediation", &ReadinessEmptySnapshotError::remediation)};
};
template <>
struct RecordDescription<ReadinessSecretMaterialRejectedError> {
  static constexpr std::string_view name = "ConnectionReadinessReportError";
  static constexpr std::string_view tag_key = "code";
  static constexpr std::string_view tag = "secretMaterialRejected";
  static constexpr auto fields =
      std::tuple{required("remediation", &ReadinessSecretMaterialRejectedError::remediation)};
};
template <>
struct RecordDescription<ReadinessInternalError> {
  static constexpr std::string_view name = "ConnectionReadinessReportError";
  static constexpr std::string_view tag_key = "code";
  static constexpr std::string_view tag = "internal";
  static constexpr auto fields = std::tuple{required("reason", &ReadinessInternalError::reason)};
};

using ConnectionReadinessReportError =
    std::variant<ReadinessEmptySnapshotError, ReadinessSecretMaterialRejectedError, ReadinessInternalError>;

// ---- The command ----

// Reads the command's "request" argument (the snapshot's records by their own lenient rules).
std::expected<ConnectionReadinessReportRequest, std::string> deserialize_readiness_request(
    const JsonValue& value);

// Judges the snapshot against the check catalogue. Refuses an empty snapshot first, then credential-like
// source texts or correlation ids. The clock is read once, after the report id is made.
using ReadinessClock = std::function<u128()>;

// Uses unix_millis_now as the clock.
std::expected<ConnectionReadinessReport, ConnectionReadinessReportError> build_connection_readiness_report(
    ConnectionReadinessReportRequest request);
std::expected<ConnectionReadinessReport, ConnectionReadinessReportError> build_connection_readiness_report(
    ConnectionReadinessReportRequest request, const ReadinessClock& clock);

// The reply's compact text, keys in declared order.
std::string serialize_readiness_report(const ConnectionReadinessReport& report);

// The error as a value tree with sorted keys, the form in which the page receives it.
std::expected<JsonValue, std::string> serialize_readiness_error(const ConnectionReadinessReportError& error);

}  // namespace velmorant
