// The readiness command through the real dispatcher. The front end's road: "scan_metadata" reads a
// publication from a loopback server, and its snapshot goes back unchanged, byte for byte, as the
// readiness request.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "readiness_fixtures.hpp"
#include "support/json_parse.hpp"
#include "testing/invoke_process.hpp"
#include "testing/loopback_http_server.hpp"
#include "testing/test_data.hpp"

namespace velmorant {
namespace {

using testing::find_answer;
using testing::invoke_line;
using testing::LoopbackHttpServer;
using testing::run_invoke;

constexpr std::string_view kCommand = "build_connection_readiness_report";

// The raw reply of an answer line {"id":N,"ok":REPLY}, or empty when the call was rejected.
std::string ok_reply(const std::string& line, std::size_t id) {
  const std::string prefix = R"({"id":)" + std::to_string(id) + R"(,"ok":)";
  if (!line.starts_with(prefix) || !line.ends_with("}")) return {};
  return line.substr(prefix.size(), line.size() - prefix.size() - 1);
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

TEST(ReadinessReportInvoke, EveryScannedRealDocumentGivesAReportThatKeepsTheInvariants) {
  // One publication per document, under /doc{i}/.
  const auto listed = testing::edmx_documents();
  ASSERT_TRUE(listed) << listed.error();
  const std::vector<std::filesystem::path>& documents = *listed;
  std::map<std::string, std::string> bodies;
  for (std::size_t i = 0; i < documents.size(); ++i) {
    const std::string root = "/doc" + std::to_string(i) + "/";
    const auto body = testing::read_whole_file(documents[i]);
    ASSERT_TRUE(body) << body.error();
    bodies[root] = R"({"odata.metadata":")" + root + R"($metadata","value":[]})";
    bodies[root + "$metadata"] = *body;
  }
  LoopbackHttpServer server;
  server.server().Get(".*", [&bodies](const httplib::Request& request, httplib::Response& response) {
    auto body = bodies.find(request.path);
    if (body == bodies.end()) {
      response.status = 404;
      return;
    }
    response.set_content(body->second,
                         request.path.ends_with("$metadata") ? "application/xml" : "application/json");
  });

  std::vector<std::string> scans;
  for (std::size_t i = 0; i < documents.size(); ++i) {
    const std::string endpoint = server.url("/doc" + std::to_string(i) + "/");
    scans.push_back(
        invoke_line(i, "scan_metadata", {{"request", {{"endpoint", endpoint}, {"timeoutMs", 20000}}}}));
  }
  const auto scanned = run_invoke(scans);
  ASSERT_EQ(scanned.exit_status, 0) << scanned.standard_error;

  std::vector<std::string> reports;
  std::vector<std::size_t> scanned_ids;
  for (std::size_t i = 0; i < documents.size(); ++i) {
    const std::string line = find_answer(scanned, JsonValue(i));
    const std::string snapshot = ok_reply(line, i);
    if (snapshot.empty()) {
      // Only a document without any object may fail to scan.
      EXPECT_NE(line.find(R"("code":"emptyMetadata")"), std::string::npos) << documents[i] << ": " << line;
      continue;
    }
    scanned_ids.push_back(i);
    reports.push_back(
        R"({"id":)" + std::to_string(i) +
        R"(,"command":"build_connection_readiness_report","args":{"request":{"metadataSnapshot":)" +
        snapshot + R"(,"correlationId":"page-7"}}})");
  }
  ASSERT_GE(scanned_ids.size(), 5u);

  const auto reported = run_invoke(reports);
  ASSERT_EQ(reported.exit_status, 0) << reported.standard_error;
  for (std::size_t id : scanned_ids) {
    const std::string reply = ok_reply(find_answer(reported, JsonValue(id)), id);
    ASSERT_FALSE(reply.empty()) << find_answer(reported, JsonValue(id)).substr(0, 300);
    const JsonValue snapshot = *parse_json(ok_reply(find_answer(scanned, JsonValue(id)), id));
    expect_report_invariants(reply, snapshot, documents[id].filename().string());
    EXPECT_TRUE(reply.ends_with(R"(,"correlationId":"page-7"})"));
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
