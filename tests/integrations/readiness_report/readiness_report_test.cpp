#include "integrations/readiness_report/readiness_report.hpp"

#include <gtest/gtest.h>

#include "readiness_fixtures.hpp"
#include "support/json_parse.hpp"

namespace velmorant {
namespace {

using testing::complete_publication;
using testing::make_object;
using testing::make_snapshot;
using testing::plain_field;

constexpr std::string_view kPlanningOnly =
    "Draft write readiness means metadata is sufficient for planning; actual write permission still requires "
    "a "
    "separate execution or preflight check.";
constexpr std::string_view kSetupGaps =
    "Some setup gaps require administrator configuration before fully automated draft preparation.";
constexpr std::string_view kOdataOnly =
    "The report is based only on objects published through OData and accessible to the active credential "
    "context.";

ConnectionReadinessReportRequest request_for(MetadataSnapshot snapshot,
                                             std::optional<std::string> correlation_id = std::nullopt) {
  return {std::move(snapshot), std::move(correlation_id)};
}

ConnectionReadinessReport report_for(ConnectionReadinessReportRequest request, u128 now = 1234) {
  auto report = build_connection_readiness_report(std::move(request), [now] { return now; });
  EXPECT_TRUE(report.has_value());
  return report ? *report : ConnectionReadinessReport{};
}

std::string error_text(const ConnectionReadinessReportError& error) {
  auto value = serialize_readiness_error(error);
  EXPECT_TRUE(value.has_value());
  return value ? to_compact_text(*value) : std::string();
}

TEST(ReadinessRequestReader, RefusesUnknownKeysAtItsOwnLevelOnly) {
  const std::string snapshot = write_metadata_snapshot(make_snapshot(complete_publication()));
  std::string lenient = snapshot;
  lenient.insert(1, R"("kept":{"any":[1]},)");
  std::string lenient_object = snapshot;
  lenient_object.insert(lenient_object.find(R"("resourceName")"), R"("extra":true,)");
  struct Case {
    const char* shows;
    std::string json;
    std::string message;  // empty: reads
  };
  const std::vector<Case> cases = {
      {"object form", R"({"metadataSnapshot":)" + snapshot + R"(,"correlationId":"c"})", ""},
      {"correlation id absent", R"({"metadataSnapshot":)" + snapshot + "}", ""},
      {"undeclared keys inside the snapshot are ignored",
       R"({"metadataSnapshot":)" + lenient + R"(,"correlationId":null})", ""},
      {"undeclared key inside an object is ignored", R"({"metadataSnapshot":)" + lenient_object + "}", ""},
      {"undeclared key of the request", R"({"metadataSnapshot":)" + snapshot + R"(,"extra":1})",
       "unknown field `extra`, expected `metadataSnapshot` or `correlationId`"},
      {"snapshot missing", R"({"correlationId":"c"})", "missing field `metadataSnapshot`"},
      {"correlation id of another type", R"({"metadataSnapshot":)" + snapshot + R"(,"correlationId":7})",
       "invalid type: integer `7`, expected a string"},
      {"array of snapshot and null", "[" + snapshot + ",null]", ""},
      {"array of the snapshot alone", "[" + snapshot + "]",
       "invalid length 1, expected struct ConnectionReadinessReportRequest with 2 elements"},
      {"empty array", "[]",
       "invalid length 0, expected struct ConnectionReadinessReportRequest with 2 elements"},
      {"array of three", "[" + snapshot + R"(,null,"x"])",
       "invalid length 3, expected fewer elements in array"},
      {"a text", R"("snapshot")",
       "invalid type: string \"snapshot\", expected struct ConnectionReadinessReportRequest"},
      {"snapshot faults are reported as they are", R"({"metadataSnapshot":{"snapshotId":1}})",
       "invalid type: integer `1`, expected a string"},
  };
  for (const auto& c : cases) {
    auto value = parse_json(c.json);
    ASSERT_TRUE(value) << c.shows;
    auto request = deserialize_readiness_request(*value);
    if (c.message.empty()) {
      EXPECT_TRUE(request.has_value()) << c.shows << ": " << (request ? "" : request.error());
    } else {
      ASSERT_FALSE(request.has_value()) << c.shows;
      EXPECT_EQ(request.error(), c.message) << c.shows;
    }
  }
  auto array_form = deserialize_readiness_request(*parse_json("[" + snapshot + R"(,"corr"])"));
  ASSERT_TRUE(array_form);
  EXPECT_EQ(array_form->correlation_id, "corr");
  EXPECT_EQ(array_form->metadata_snapshot, make_snapshot(complete_publication()));
}

TEST(ReadinessReportGates, EmptySnapshotComesBeforeTheSecretScreen) {
  MetadataSnapshot empty = make_snapshot({});
  empty.source.endpoint = "https://user:pass@host/odata/";
  auto report = build_connection_readiness_report(request_for(empty, "token=abc"));
  ASSERT_FALSE(report);
  EXPECT_EQ(error_text(report.error()),
            R"({"code":"emptySnapshot","remediation":"Run the OData metadata scan again and verify that the )"
            R"(publication exposes accessible objects."})");
}

TEST(ReadinessReportGates, ScreensSourceTextsAndCorrelationIdsButNotNames) {
  struct Case {
    const char* shows;
    void (*change)(ConnectionReadinessReportRequest&);
    bool rejected;
  };
  const std::vector<Case> cases = {
      {.shows = "plain service root with :// and no @",
       .change = [](ConnectionReadinessReportRequest&) {},
       .rejected = false},
      {.shows = "endpoint with user information",
       .change =
           [](ConnectionReadinessReportRequest& r) {
             r.metadata_snapshot.source.endpoint = "https://u:p@host/odata/";
           },
       .rejected = true},
      {.shows = "service document url with a bearer marker",
       .change =
           [](ConnectionReadinessReportRequest& r) {
             r.metadata_snapshot.source.service_document_url = "https://host/odata/?Authorization: Bearer x";
           },
       .rejected = true},
      {.shows = "metadata url with a password",
       .change =
           [](ConnectionReadinessReportRequest& r) {
             r.metadata_snapshot.source.metadata_url = "https://host/odata/$metadata?PASSWORD=1";
           },
       .rejected = true},
      {.shows = "auth reference with a semicolon",
       .change =
           [](ConnectionReadinessReportRequest& r) { r.metadata_snapshot.source.auth_ref = "vault:1c;main"; },
       .rejected = true},
      {.shows = "auth reference with the basic marker",
       .change =
           [](ConnectionReadinessReportRequest& r) {
             r.metadata_snapshot.source.auth_ref = "Basic dXNlcg==";
           },
       .rejected = true},
      {.shows = "plain auth reference",
       .change =
           [](ConnectionReadinessReportRequest& r) { r.metadata_snapshot.source.auth_ref = "vault:1c-main"; },
       .rejected = false},
      {.shows = "source correlation id with a marker",
       .change =
           [](ConnectionReadinessReportRequest& r) {
             r.metadata_snapshot.source.correlation_id = "x-api_key-1";
           },
       .rejected = true},
      {.shows = "request correlation id with a capital Token=",
       .change = [](ConnectionReadinessReportRequest& r) { r.correlation_id = "Token=abc"; },
       .rejected = true},
      {.shows = "an @ without :// is no credential",
       .change = [](ConnectionReadinessReportRequest& r) { r.correlation_id = "run@desk"; },
       .rejected = false},
      {.shows = "a field name with token= is not screened",
       .change =
           [](ConnectionReadinessReportRequest& r) {
             r.metadata_snapshot.objects.front().fields.push_back(plain_field("token=secret;"));
           },
       .rejected = false},
      {.shows = "the snapshot id is not screened",
       .change = [](ConnectionReadinessReportRequest& r) { r.metadata_snapshot.snapshot_id = "password=1"; },
       .rejected = false},
  };
  for (const auto& c : cases) {
    ConnectionReadinessReportRequest request = request_for(make_snapshot(complete_publication()));
    c.change(request);
    auto report = build_connection_readiness_report(std::move(request));
    EXPECT_EQ(!report.has_value(), c.rejected) << c.shows;
    if (!report) {
      EXPECT_EQ(
          error_text(report.error()),
          R"({"code":"secretMaterialRejected","remediation":"Provide only clean metadata snapshots. Store )"
          R"(endpoints with credentials and tokens in secure storage, not in IPC payloads."})")
          << c.shows;
    }
  }
}

TEST(ReadinessReportAssembly, StatusTotalsAndLimitationsFollowTheMisses) {
  auto without_warnings = complete_publication();
  without_warnings[0].fields.pop_back();  // KPP
  without_warnings[2].fields.pop_back();  // ConversionRatio
  std::erase_if(without_warnings[3].references,
                [](const MetadataReference& r) { return r.name == "Warehouse"; });
  auto one_critical_miss = complete_publication();
  std::erase_if(one_critical_miss[0].fields, [](const MetadataField& f) { return f.name == "INN"; });
  struct Case {
    const char* shows;
    std::vector<MetadataObject> objects;
    ReadinessReportStatus status;
    ReadinessTotals totals;
    std::vector<std::string_view> limitations;
  };
  const std::vector<Case> cases = {
      {"everything found",
       complete_publication(),
       ReadinessReportStatus::ready,
       {26, 26, 0, 0},
       {kPlanningOnly, kOdataOnly}},
      {"only warnings missing",
       without_warnings,
       ReadinessReportStatus::review_only,
       {23, 26, 0, 3},
       {kPlanningOnly, kSetupGaps, kOdataOnly}},
      {"a single critical miss is enough to need the administrator",
       one_critical_miss,
       ReadinessReportStatus::needs_admin_setup,
       {25, 26, 1, 0},
       {kPlanningOnly, kOdataOnly}},
      {"no purchase document: the caveat is never counted",
       {complete_publication()[0], complete_publication()[1], complete_publication()[2]},
       ReadinessReportStatus::needs_admin_setup,
       {13, 26, 11, 2},
       {kPlanningOnly, kSetupGaps, kOdataOnly}},
  };
  for (const auto& c : cases) {
    const ConnectionReadinessReport report = report_for(request_for(make_snapshot(c.objects)));
    EXPECT_EQ(report.status, c.status) << c.shows;
    EXPECT_EQ(to_json_text(report.totals), to_json_text(c.totals)) << c.shows;
    EXPECT_EQ(report.totals.found + report.totals.critical_missing + report.totals.warnings,
              report.totals.required)
        << c.shows;
    EXPECT_EQ(report.summary, "Found " + std::to_string(c.totals.found) + " of 26 required fields.")
        << c.shows;
    EXPECT_EQ(std::vector<std::string>(c.limitations.begin(), c.limitations.end()), report.limitations)
        << c.shows;
    ASSERT_EQ(report.sections.size(), 5u);
  }
}

TEST(ReadinessReportAssembly, CopiesIdsAsReceivedAndTakesOnlyTheRequestCorrelationId) {
  MetadataSnapshot snapshot = make_snapshot(complete_publication());
  snapshot.snapshot_id = "not-a-derived-id";
  snapshot.schema_hash = "short";
  snapshot.source.correlation_id = "from-the-scan";
  const ConnectionReadinessReport report = report_for(request_for(snapshot), 987654321);
  EXPECT_EQ(report.metadata_snapshot_id, "not-a-derived-id");
  EXPECT_EQ(report.schema_hash, "short");
  EXPECT_EQ(report.correlation_id, std::nullopt);
  EXPECT_EQ(report.generated_at_unix_ms, u128{987654321});

  const std::string text = serialize_readiness_report(report);
  EXPECT_TRUE(text.starts_with(R"({"reportId":"readiness-)")) << text;
  EXPECT_NE(text.find(R"(,"generatedAtUnixMs":987654321,"correlationId":null})"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("totals":{"found":26,"required":26,"criticalMissing":0,"warnings":0})"),
            std::string::npos);
}

TEST(ReadinessReportId, DependsOnTheFindingsAndSnapshotIdsOnly) {
  const MetadataSnapshot base = make_snapshot(complete_publication());
  const std::string base_id = report_for(request_for(base, "corr-1"), 1).report_id;
  ASSERT_EQ(base_id.size(), std::string("readiness-").size() + 16);
  EXPECT_TRUE(base_id.starts_with("readiness-"));
  EXPECT_EQ(base_id.find_first_not_of("0123456789abcdef", 10), std::string::npos);

  struct Case {
    const char* shows;
    void (*change)(ConnectionReadinessReportRequest&);
    bool same_id;
  };
  const std::vector<Case> cases = {
      {.shows = "another correlation id",
       .change = [](ConnectionReadinessReportRequest& r) { r.correlation_id = "corr-2"; },
       .same_id = true},
      {.shows = "no correlation id",
       .change = [](ConnectionReadinessReportRequest& r) { r.correlation_id.reset(); },
       .same_id = true},
      {.shows = "another collection time",
       .change = [](ConnectionReadinessReportRequest& r) { r.metadata_snapshot.collected_at_unix_ms = 5; },
       .same_id = true},
      {.shows = "other warnings",
       .change = [](ConnectionReadinessReportRequest& r) { r.metadata_snapshot.warnings = {"w"}; },
       .same_id = true},
      {.shows = "another auth reference",
       .change =
           [](ConnectionReadinessReportRequest& r) { r.metadata_snapshot.source.auth_ref = "vault:other"; },
       .same_id = true},
      {.shows = "a field that no check reports",
       .change =
           [](ConnectionReadinessReportRequest& r) {
             r.metadata_snapshot.objects[0].fields.push_back(plain_field("Comment"));
           },
       .same_id = true},
      {.shows = "another snapshot id",
       .change = [](ConnectionReadinessReportRequest& r) { r.metadata_snapshot.snapshot_id += "0"; },
       .same_id = false},
      {.shows = "another schema hash",
       .change = [](ConnectionReadinessReportRequest& r) { r.metadata_snapshot.schema_hash += "0"; },
       .same_id = false},
      {.shows = "a reported field renamed",
       .change =
           [](ConnectionReadinessReportRequest& r) {
             r.metadata_snapshot.objects[0].fields[2].name = "VendorCode";
           },
       .same_id = false},
  };
  for (const auto& c : cases) {
    ConnectionReadinessReportRequest request = request_for(base, "corr-1");
    c.change(request);
    const ConnectionReadinessReport report = report_for(std::move(request), 2000);
    EXPECT_EQ(report.report_id == base_id, c.same_id) << c.shows;
  }
}

TEST(ReadinessReportErrors, ReachThePageWithSortedKeys) {
  EXPECT_EQ(error_text(ReadinessInternalError{"readiness report serialization failed: x"}),
            R"({"code":"internal","reason":"readiness report serialization failed: x"})");
}

}  // namespace
}  // namespace velmorant
