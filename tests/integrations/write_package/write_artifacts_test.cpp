/*
 * Checks how the planner turns a request into its artifact, either an OData request body or a
 * local JSON export package, each with a hash, and how the plan id is derived from that artifact.
 * Requests come from the shared fixture and are either read with read_request or planned end to
 * end with plan_json. The tests pin byte-ordered keys, kept number kinds, which document values
 * feed each plan id, file name sanitizing, and the sorting and thinning of references.
 */
#include "integrations/write_package/write_artifacts.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "write_request_fixture.hpp"

namespace velmorant {
namespace {

using testing::error_text;
using testing::plan_json;
using testing::read_request;
using testing::valid_request_json;

// When planning fails it records a failure and returns an empty id, so the comparisons in the
// calling test still run.
std::string plan_id_of(const JsonValue& request) {
  auto plan = plan_json(request);
  EXPECT_TRUE(plan.has_value()) << (plan ? "" : error_text(plan.error()));
  return plan ? plan->plan_id : "";
}

TEST(WriteArtifacts, BodyIsWrittenInByteOrderAndHashedAsWritten) {
  WritePackageRequest request = read_request(valid_request_json());
  // The keys go in unsorted; in byte order A (0x41) comes before a (0x61), which comes before b.
  OutputFieldMap outputs{{"b", JsonValue(1u)}, {"A", JsonValue("x")}, {"a", *parse_json("[1.0,-2]")}};
  ODataRequestArtifact artifact = build_odata_request_artifact(request, outputs);
  // The float 1.0 stays 1.0 in the body rather than becoming 1.
  EXPECT_EQ(to_json_text(artifact.body), R"({"A":"x","a":[1.0,-2],"b":1})");
  // The hash is the hex SHA-256 of the body text exactly as written.
  EXPECT_EQ(artifact.body_hash, hex_digest(sha256(R"({"A":"x","a":[1.0,-2],"b":1})")));

  ODataRequestArtifact empty = build_odata_request_artifact(request, {});
  // A fixed digest pins the body written for an empty output map.
  EXPECT_EQ(empty.body_hash, "44136fa355b3678a1146ad16f7e8649e94fb4fc21fe77e8310c060f61caaff8a");
}

TEST(WriteArtifacts, NumberKindsChangeEveryDigest) {
  // Only the kind of one field value differs, integer 1 against float 1.0, so any change in the
  // ids shows that the kind reaches the hashed bytes.
  for (const char* target : {"fresh-o-data", "local-json-export"}) {
    JsonValue whole = valid_request_json(target);
    whole["document"]["fields"][1]["value"] = *parse_json("1");
    JsonValue floating = valid_request_json(target);
    floating["document"]["fields"][1]["value"] = *parse_json("1.0");
    auto a = plan_json(whole);
    auto b = plan_json(floating);
    ASSERT_TRUE(a.has_value() && b.has_value()) << target;
    EXPECT_NE(a->plan_id, b->plan_id) << target;
    // The artifact held in the plan depends on the target kind, so each branch reads its own
    // variant alternative.
    if (target == std::string_view("fresh-o-data")) {
      EXPECT_NE(std::get<ODataRequestArtifact>(a->artifact).body_hash,
                std::get<ODataRequestArtifact>(b->artifact).body_hash);
    } else {
      EXPECT_NE(std::get<LocalJsonExportArtifact>(a->artifact).package_hash,
                std::get<LocalJsonExportArtifact>(b->artifact).package_hash);
    }
  }
}

TEST(WriteArtifacts, PlanIdsDependOnlyOnTheArtifact) {
  struct Case {
    const char* document_key;
    const char* other_value;
    bool changes_odata_id;
    bool changes_export_id;
  };
  // None of these document values moves the OData plan id, while all but correlationId move the
  // export id.
  const std::vector<Case> cases = {
      {.document_key = "draftId",
       .other_value = "draft-8",
       .changes_odata_id = false,
       .changes_export_id = true},
      {.document_key = "metadataSnapshotId",
       .other_value = "metadata-ffff",
       .changes_odata_id = false,
       .changes_export_id = true},
      {.document_key = "schemaHash",
       .other_value = "9a9a",
       .changes_odata_id = false,
       .changes_export_id = true},
      {.document_key = "idempotencyKey",
       .other_value = "idem-8",
       .changes_odata_id = false,
       .changes_export_id = true},
      {.document_key = "correlationId",
       .other_value = "corr-8",
       .changes_odata_id = false,
       .changes_export_id = false},
  };
  for (const char* target : {"fresh-o-data", "local-json-export"}) {
    const std::string base = plan_id_of(valid_request_json(target));
    // Planning the same request twice must give the same id.
    EXPECT_EQ(plan_id_of(valid_request_json(target)), base) << "planning twice, " << target;
    for (const auto& c : cases) {
      JsonValue changed = valid_request_json(target);
      changed["document"][c.document_key] = c.other_value;
      bool expect_change =
          target == std::string_view("fresh-o-data") ? c.changes_odata_id : c.changes_export_id;
      EXPECT_EQ(plan_id_of(changed) != base, expect_change) << c.document_key << ", " << target;
    }
  }
  // Even with the same document, the two targets must give different ids.
  EXPECT_NE(plan_id_of(valid_request_json("fresh-o-data")),
            plan_id_of(valid_request_json("local-json-export")));
}

TEST(WriteArtifacts, FileNameParts) {
  struct Case {
    const char* shows;
    std::string text;
    std::string part;
  };
  // Each character other than ASCII letters, digits, -, . and _ becomes one _, counted per
  // character. A two-byte or four-byte character gives one _, while bytes that are not UTF-8 give
  // one each. At most 96 characters are kept.
  const std::vector<Case> cases = {
      {"word, blank, digit, slash, Cyrillic letter", "Draft 7/Ж", "Draft_7__"},
      {"colon and backslash", "a:b\\c", "a_b_c"},
      {"kept characters", "Az09-._", "Az09-._"},
      {"a character outside the basic plane", "x\xF0\x9F\x98\x80y", "x_y"},
      {"two full stops stay", "..", ".."},
      {"bytes that are not UTF-8 each count as one character", "a\xFF\xFE", "a__"},
      {"200 ASCII letters keep their first 96", std::string(200, 'q'), std::string(96, 'q')},
      {"150 Cyrillic letters give 96 underscores",
       [] {
         std::string text;
         for (int i = 0; i < 150; ++i) text += "Д";
         return text;
       }(),
       std::string(96, '_')},
  };
  for (const auto& c : cases) EXPECT_EQ(sanitize_file_name_part(c.text), c.part) << c.shows;

  // The two parts are joined by a full stop and followed by .json, with .. kept as it is: .. + . +
  // Document_X + .json.
  EXPECT_EQ(export_file_name("..", "Document_X"), "...Document_X.json");
  // Eight letters, the underscore and four letters.
  EXPECT_EQ(export_file_name(" d ", "Документ_Счет"), "_d_." + std::string(13, '_') + ".json");
  // Each 300-character part is cut to 96, so the name has 96 + 1 + 96 + 5 characters for .json,
  // which is 198.
  EXPECT_EQ(export_file_name(std::string(300, 'a'), std::string(300, 'b')).size(), 198u);
}

TEST(WriteArtifacts, ExportFileNameComesFromTheUntrimmedDocument) {
  JsonValue request = valid_request_json("local-json-export");
  // The blanks at both ends become underscores in the file name, so this gives _Draft_7___, while
  // the plan's draft_id keeps the text untouched.
  request["document"]["draftId"] = " Draft 7/Ж ";
  auto plan = plan_json(request);
  ASSERT_TRUE(plan.has_value());
  EXPECT_EQ(std::get<LocalJsonExportArtifact>(plan->artifact).file_name,
            "_Draft_7___.Document_SalesInvoice.json");
  EXPECT_EQ(plan->draft_id, " Draft 7/Ж ");
}

TEST(WriteArtifacts, PackageReferencesAreSortedAndThinned) {
  auto reference = [](const char* name, const char* field_name, const char* key) {
    return FinalDocumentReference{name, field_name, std::nullopt, key};
  };
  // The references sort by fieldName in byte order: A_Key, a_Key, b_Key. The three a_Key entries
  // then sort by name to y/4, y/5, z/3, and only y/4 stays.
  std::vector<FinalDocumentReference> sorted = sorted_package_references({
      reference("r1", "b_Key", "1"),
      reference("r2", "A_Key", "2"),
      reference("z", "a_Key", "3"),
      reference("y", "a_Key", "4"),
      reference("y", "a_Key", "5"),
  });
  std::vector<std::string> seen;
  for (const auto& r : sorted) seen.push_back(r.field_name + "/" + r.name + "/" + r.target_key);
  // Within one fieldName the smallest name comes first, ties keep list order, and the first one stays.
  EXPECT_EQ(seen, (std::vector<std::string>{"A_Key/r2/2", "a_Key/y/4", "b_Key/r1/1"}));
}

TEST(WriteArtifacts, PackageCarriesReferencesWholeInFieldNameOrder) {
  JsonValue request = valid_request_json("local-json-export");
  JsonValue& fields = request["metadataObject"]["fields"];
  // These extra metadata fields let references on b_Key, A_Key and a_Key through the planner.
  for (const char* name : {"b_Key", "A_Key", "a_Key"}) fields.push_back(testing::metadata_field_json(name));
  JsonValue& references = request["document"]["references"];
  references = JsonValue::array();
  references.push_back(
      {{"name", "B"}, {"fieldName", "b_Key"}, {"targetResourceName", "Catalog_B"}, {"targetKey", "1"}});
  references.push_back({{"name", "Upper"}, {"fieldName", "A_Key"}, {"targetKey", " 2 "}});
  references.push_back(
      {{"name", "Lower"}, {"fieldName", "a_Key"}, {"targetResourceName", ""}, {"targetKey", "3"}});
  references.push_back({{"name", "Counterparty"}, {"fieldName", "Counterparty_Key"}, {"targetKey", "c"}});
  auto plan = plan_json(request);
  ASSERT_TRUE(plan.has_value()) << error_text(plan.error());
  const WritePackage& package = std::get<LocalJsonExportArtifact>(plan->artifact).package;
  // References are kept whole and sorted by fieldName. An absent targetResourceName is written as
  // null, an empty one stays empty, and the blanks in targetKey are kept.
  EXPECT_EQ(
      to_json_text(package.references),
      R"([{"name":"Upper","fieldName":"A_Key","targetResourceName":null,"targetKey":" 2 "},)"
      R"({"name":"Counterparty","fieldName":"Counterparty_Key","targetResourceName":null,"targetKey":"c"},)"
      R"({"name":"Lower","fieldName":"a_Key","targetResourceName":"","targetKey":"3"},)"
      R"({"name":"B","fieldName":"b_Key","targetResourceName":"Catalog_B","targetKey":"1"}])");
  // Package fields join the document fields with each reference's targetKey under its fieldName,
  // in byte order, so A_Key (_ is 0x5F) comes before Amount (m is 0x6D).
  EXPECT_EQ(
      to_json_text(package.fields),
      R"({"A_Key":" 2 ","Amount":1250.5,"Counterparty_Key":"c","Number":"INV-7","a_Key":"3","b_Key":"1"})");
}

}  // namespace
}  // namespace velmorant
