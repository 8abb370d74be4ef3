/*
 * Builds a connection readiness report from a request carrying a metadata snapshot. It refuses an
 * empty snapshot, then any source text or correlation id that looks credential-like. It then
 * builds the catalogue sections, counts totals over their checks, and derives the status,
 * limitations and summary from those totals. The report id is a digest of the snapshot ids and
 * findings only, so the same snapshot with the same findings gets the same id. The one-argument
 * overload reads unix_millis_now, while the other accepts any clock.
 */
#include "integrations/readiness_report/readiness_report.hpp"

#include <algorithm>

#include "integrations/readiness_report/readiness_catalogue.hpp"
#include "integrations/readiness_report/readiness_checks.hpp"
#include "integrations/readiness_report/readiness_secret_screen.hpp"
#include "support/clock.hpp"
#include "support/digest.hpp"

namespace velmorant {
namespace {

// Returns a pointer to the held text, or null when the optional is empty, so that required and
// optional texts can sit in one array of pointers.
const std::string* present(const std::optional<std::string>& text) {
  return text ? &*text : nullptr;
}

// The source's texts and both correlation ids, in screening order; the names in the model are never screened.
bool carries_secret_material(const ConnectionReadinessReportRequest& request) {
  const MetadataSource& source = request.metadata_snapshot.source;
  const std::array<const std::string*, 6> screened{
      &source.endpoint,         &source.service_document_url,   &source.metadata_url,
      present(source.auth_ref), present(source.correlation_id), present(request.correlation_id)};
  // Null entries are absent optionals and are skipped. A hit in any one of the six texts rejects
  // the whole request.
  return std::ranges::any_of(screened, [](const std::string* text) {
    return text != nullptr && is_readiness_credential_like(*text);
  });
}

// Info checks are left out of all four counts. Every other check adds one to required and one to
// exactly one of found, critical_missing or warnings. Example: an info check, a found critical, a
// missed critical and a missed non-critical give required 3, found 1, critical_missing 1, warnings
// 1.
ReadinessTotals count_totals(const std::vector<ReadinessSection>& sections) {
  ReadinessTotals totals;
  for (const ReadinessSection& section : sections) {
    for (const ReadinessCheck& check : section.checks) {
      if (check.severity == ReadinessSeverity::info) continue;
      ++totals.required;
      if (is_found(check)) {
        ++totals.found;
      } else if (check.severity == ReadinessSeverity::critical) {
        ++totals.critical_missing;
      } else {
        ++totals.warnings;
      }
    }
  }
  return totals;
}

// Critical misses outrank warnings. One critical miss with two warnings gives needs_admin_setup,
// zero critical with two warnings gives review_only, and the report is ready only when both counts
// are zero.
ReadinessReportStatus report_status(const ReadinessTotals& totals) {
  if (totals.critical_missing > 0) return ReadinessReportStatus::needs_admin_setup;
  if (totals.warnings > 0) return ReadinessReportStatus::review_only;
  return ReadinessReportStatus::ready;
}

// The two fixed limitations are always present; the setup-gaps one is added only when warnings
// exist. Sorting and unique then put the list in byte order, not insertion order, and would drop a
// repeated text.
std::vector<std::string> report_limitations(const ReadinessTotals& totals) {
  std::vector<std::string> limitations{std::string(kLimitationOdataOnly),
                                       std::string(kLimitationPlanningOnly)};
  if (totals.warnings > 0) limitations.emplace_back(kLimitationSetupGaps);
  std::ranges::sort(limitations);
  limitations.erase(std::unique(limitations.begin(), limitations.end()), limitations.end());
  return limitations;
}

// Example: found 7 and required 9 give "Found 7 of 9 required fields."; info checks are not in
// either number.
std::string report_summary(const ReadinessTotals& totals) {
  return "Found " + std::to_string(totals.found) + " of " + std::to_string(totals.required) +
         " required fields.";
}

// Only the snapshot ids and the findings go into the digest, so summary, time and correlation id
// cannot change the id. A field added to the hash input must also be set here.
std::string readiness_report_id(const ConnectionReadinessReport& report) {
  const ReadinessReportHashInput input{.metadata_snapshot_id = report.metadata_snapshot_id,
                                       .schema_hash = report.schema_hash,
                                       .status = report.status,
                                       .totals = report.totals,
                                       .sections = report.sections,
                                       .limitations = report.limitations};
  return digest_id("readiness-", to_json_text(input));
}

}  // namespace

std::expected<ConnectionReadinessReportRequest, std::string> deserialize_readiness_request(
    const JsonValue& value) {
  return read_json<ConnectionReadinessReportRequest>(value);
}

std::expected<ConnectionReadinessReport, ConnectionReadinessReportError> build_connection_readiness_report(
    ConnectionReadinessReportRequest request) {
  return build_connection_readiness_report(std::move(request), unix_millis_now);
}

std::expected<ConnectionReadinessReport, ConnectionReadinessReportError> build_connection_readiness_report(
    ConnectionReadinessReportRequest request, const ReadinessClock& clock) {
  const MetadataSnapshot& snapshot = request.metadata_snapshot;
  // The empty check runs before the secret screen, so an empty snapshot with a credential-like
  // endpoint yields the empty-snapshot error.
  if (snapshot.objects.empty()) {
    return std::unexpected(ReadinessEmptySnapshotError{std::string(kEmptySnapshotRemediation)});
  }
  if (carries_secret_material(request)) {
    return std::unexpected(ReadinessSecretMaterialRejectedError{std::string(kSecretMaterialRemediation)});
  }

  ConnectionReadinessReport report;
  report.metadata_snapshot_id = snapshot.snapshot_id;
  report.schema_hash = snapshot.schema_hash;
  // The sections must exist first: totals are counted from them, and status, limitations and
  // summary are each computed from those totals.
  report.sections = build_readiness_sections(snapshot.objects);
  report.totals = count_totals(report.sections);
  report.status = report_status(report.totals);
  report.limitations = report_limitations(report.totals);
  report.summary = report_summary(report.totals);
  // The compact writer builds its text in memory and has no failure to report, so the internal error
  // never arises here.
  report.report_id = readiness_report_id(report);
  report.generated_at_unix_ms = clock();
  // The correlation id is moved in after the id is computed; this is possible because the request
  // was taken by value.
  report.correlation_id = std::move(request.correlation_id);
  return report;
}

std::string serialize_readiness_report(const ConnectionReadinessReport& report) {
  return to_json_text(report);
}

std::expected<JsonValue, std::string> serialize_readiness_error(const ConnectionReadinessReportError& error) {
  return to_json_value(error);
}

}  // namespace velmorant
