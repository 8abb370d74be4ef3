// The readiness command through the real dispatcher: snapshots of the real EDMX documents go in as JSON and
// every report must keep the report's invariants.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "integrations/metadata/metadata_snapshot_builder.hpp"
#include "integrations/readiness_report/readiness_fixtures.hpp"
#include "support/invoke_process.hpp"
#include "support/json_parse.hpp"

namespace velmorant {
namespace {

using testing::find_answer;
using testing::invoke_line;
using testing::run_invoke;

constexpr std::string_view kCommand = "build_connection_readiness_report";

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool is_derived_id(const JsonValue& id, std::string_view prefix) {
  if (!id.is_string()) return false;
  const std::string& text = id.get_ref<const std::string&>();
  return text.size() == prefix.size() + 16 && text.starts_with(prefix) &&
         text.find_first_not_of("0123456789abcdef", prefix.size()) == std::string::npos;
}

// The invariants every report keeps, whatever the snapshot; `reply` is the answer's raw text.
void expect_report_invariants(const std::string& reply, const JsonValue& snapshot, const std::string& label) {
  SCOPED_TRACE(label);
  auto parsed = parse_json(reply);
  ASSERT_TRUE(parsed) << reply;
  const JsonValue& report = *parsed;

  std::size_t last = 0;
  for (std::string_view key : {"reportId", "metadataSnapshotId", "schemaHash", "status", "summary", "totals",
                               "sections", "limitations", "generatedAtUnixMs", "correlationId"}) {
    const std::size_t at = reply.find("\"" + std::string(key) + "\":");
    ASSERT_NE(at, std::string::npos) << key;
    EXPECT_GT(at, last) << key << " out of declared order";
    last = at;
  }
  EXPECT_TRUE(is_derived_id(report["reportId"], "readiness-"));
  EXPECT_TRUE(is_derived_id(report["metadataSnapshotId"], "metadata-"));
  EXPECT_EQ(report["metadataSnapshotId"], snapshot["snapshotId"]);
  EXPECT_EQ(report["schemaHash"], snapshot["schemaHash"]);
  EXPECT_TRUE(report["generatedAtUnixMs"].is_number_unsigned());

  const JsonValue& totals = report["totals"];
  const std::uint64_t found = totals["found"], required = totals["required"];
  const std::uint64_t critical = totals["criticalMissing"], warnings = totals["warnings"];
  EXPECT_EQ(required, 26u);
  EXPECT_EQ(found + critical + warnings, required);
  const std::string status = critical > 0 ? "needs-admin-setup" : warnings > 0 ? "review-only" : "ready";
  EXPECT_EQ(report["status"], status);
  EXPECT_EQ(report["summary"], "Found " + std::to_string(found) + " of 26 required fields.");
  EXPECT_EQ(report["limitations"].size(), warnings > 0 ? 3u : 2u);

  const std::vector<std::string> section_codes{"counterparties", "nomenclature", "purchaseDocuments",
                                               "draftWrite", "setupRequired"};
  ASSERT_EQ(report["sections"].size(), section_codes.size());
  std::size_t checks = 0;
  for (std::size_t i = 0; i < section_codes.size(); ++i) {
    const JsonValue& section = report["sections"][i];
    EXPECT_EQ(section["code"], section_codes[i]);
    std::string previous;
    for (const JsonValue& check : section["checks"]) {
      const std::string code = check["code"];
      EXPECT_TRUE(code.starts_with(section_codes[i] + ".")) << code;
      EXPECT_LT(previous, code) << "checks not sorted in " << section_codes[i];
      previous = code;
      ++checks;
    }
  }
  EXPECT_EQ(checks, 27u);
}

TEST(ReadinessReportInvoke, SnapshotsOfTheRealDocumentsGiveReportsThatKeepTheInvariants) {
  std::vector<std::string> lines;
  std::vector<std::pair<std::string, JsonValue>> snapshots;
  for (const auto& entry : std::filesystem::directory_iterator(VELMORANT_TESTDATA_DIR "/edmx")) {
    if (entry.path().extension() != ".xml") continue;
    auto snapshot = build_metadata_snapshot("http://127.0.0.1:1/odata/standard.odata/",
                                            "http://127.0.0.1:1/odata/standard.odata/$metadata", std::nullopt,
                                            "scan-1", read_file(entry.path()), 1700000000000);
    if (!snapshot) continue;  // documents that hold no object give no snapshot to judge
    auto value = parse_json(write_metadata_snapshot(*snapshot));
    ASSERT_TRUE(value);
    const JsonValue id = snapshots.size();
    lines.push_back(
        invoke_line(id, kCommand, {{"request", {{"metadataSnapshot", *value}, {"correlationId", "r-1"}}}}));
    snapshots.emplace_back(entry.path().filename().string(), std::move(*value));
  }
  ASSERT_GE(snapshots.size(), 5u);

  const auto run = run_invoke(lines);
  ASSERT_EQ(run.exit_status, 0) << run.standard_error;
  for (std::size_t i = 0; i < snapshots.size(); ++i) {
    const std::string line = find_answer(run, JsonValue(i));
    const std::string prefix = R"({"id":)" + std::to_string(i) + R"(,"ok":)";
    ASSERT_TRUE(line.starts_with(prefix)) << snapshots[i].first << ": " << line.substr(0, 300);
    const std::string reply = line.substr(prefix.size(), line.size() - prefix.size() - 1);
    expect_report_invariants(reply, snapshots[i].second, snapshots[i].first);
    EXPECT_TRUE(reply.ends_with(R"(,"correlationId":"r-1"})")) << snapshots[i].first;
  }
}

TEST(ReadinessReportInvoke, RefusalsReachThePageAsTheirOwnForms) {
  const JsonValue snapshot =
      *parse_json(write_metadata_snapshot(testing::make_snapshot(testing::complete_publication())));
  JsonValue empty = snapshot;
  empty["objects"] = JsonValue::array();
  JsonValue with_secret = snapshot;
  with_secret["source"]["authRef"] = "user=admin";
  const auto run = run_invoke({
      invoke_line(1, kCommand, {{"request", {{"metadataSnapshot", snapshot}, {"extra", 1}}}}),
      invoke_line(2, kCommand, {{"request", {{"metadataSnapshot", empty}}}}),
      invoke_line(3, kCommand, {{"request", {{"metadataSnapshot", with_secret}}}}),
      invoke_line(4, kCommand, JsonValue::object()),
      invoke_line(5, kCommand, {{"request", JsonValue::array({snapshot})}}),
  });
  ASSERT_EQ(run.exit_status, 0) << run.standard_error;
  EXPECT_EQ(find_answer(run, 1),
            R"({"id":1,"err":"invalid args `request` for command `build_connection_readiness_report`: )"
            R"(unknown field `extra`, expected `metadataSnapshot` or `correlationId`"})");
  EXPECT_EQ(
      find_answer(run, 2),
      R"({"id":2,"err":{"code":"emptySnapshot","remediation":"Run the OData metadata scan again and verify )"
      R"(that the publication exposes accessible objects."}})");
  EXPECT_TRUE(
      find_answer(run, 3).starts_with(R"({"id":3,"err":{"code":"secretMaterialRejected","remediation":)"));
  EXPECT_EQ(find_answer(run, 4),
            R"({"id":4,"err":"invalid args `request` for command `build_connection_readiness_report`: )"
            R"(command build_connection_readiness_report missing required key request"})");
  EXPECT_EQ(find_answer(run, 5),
            R"({"id":5,"err":"invalid args `request` for command `build_connection_readiness_report`: )"
            R"(invalid length 1, expected struct ConnectionReadinessReportRequest with 2 elements"})");
}

}  // namespace
}  // namespace velmorant
