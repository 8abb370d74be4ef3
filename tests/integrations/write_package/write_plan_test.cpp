/*
 * Pins the exact text of plan replies and rejection payloads. Each expected reply is built by hand
 * from the artifact JSON, the SHA-256 hex of its body or package, and the plan id, then compared
 * byte for byte with serialize_write_plan. The plan id is "write-plan-" plus the first 16 hex
 * digits of the artifact's SHA-256. The error tests fix each failure's wire code, remediation,
 * field presence, retryable flag, key order, and the internal error's separate shape.
 */
#include "integrations/write_package/write_plan.hpp"

#include <gtest/gtest.h>

#include "support/digest.hpp"
#include "write_request_fixture.hpp"

namespace velmorant {
namespace {

using testing::error_text;
using testing::plan_json;
using testing::valid_request_json;

// Lowercase or uppercase hex is whatever hex_digest writes; both the expected hashes and the
// planner's are compared through it.
std::string sha256_hex(std::string_view text) {
  return hex_digest(sha256(text));
}

// The reply is compared as text, so the order of these ten checks and their null field and
// remediation values are part of the contract.
constexpr std::string_view kChecks =
    R"([{"code":"payload-version","status":"passed","message":"Write package payload version is supported.","field":null,"remediation":null},)"
    R"({"code":"approval-status","status":"passed","message":"Draft approval gate passed.","field":null,"remediation":null},)"
    R"({"code":"validation-status","status":"passed","message":"Draft validation gate passed.","field":null,"remediation":null},)"
    R"({"code":"required-identifiers","status":"passed","message":"Required write package identifiers are present.","field":null,"remediation":null},)"
    R"({"code":"operation-supported","status":"passed","message":"Create operation is supported by Module 3.","field":null,"remediation":null},)"
    R"({"code":"metadata-resource","status":"passed","message":"Draft target resource matches metadata.","field":null,"remediation":null},)"
    R"({"code":"metadata-fields","status":"passed","message":"Mapped fields are present in metadata.","field":null,"remediation":null},)"
    R"({"code":"required-fields","status":"passed","message":"Non-nullable metadata fields are present.","field":null,"remediation":null},)"
    R"({"code":"secret-boundary","status":"passed","message":"Planner input did not include secret-like material.","field":null,"remediation":null},)"
    R"({"code":"execution-boundary","status":"passed","message":"Planner produced a non-executing artifact.","field":null,"remediation":null}])";

// The write body for the fixture. The document fields Number and Amount are merged with the
// reference's target key under Counterparty_Key, and the keys are in byte order. The nullable
// Comment and the key field Ref_Key are absent because the document gives neither.
constexpr std::string_view kFixtureBody =
    R"({"Amount":1250.5,"Counterparty_Key":"c0a8-01","Number":"INV-7"})";

// All values except planId, targetKind and artifact come straight from the fixture, so only the
// target-specific parts vary.
std::string expected_reply(std::string_view target_kind, std::string_view plan_id,
                           std::string_view artifact) {
  return std::string(R"({"planId":")") + std::string(plan_id) + R"(","targetKind":")" +
         std::string(target_kind) +
         R"(","operation":"create","draftId":"draft-7","metadataSnapshotId":"metadata-0123456789abcdef",)"
         R"("schemaHash":"5f1c","idempotencyKey":"idem-7","correlationId":"corr-7","checks":)" +
         std::string(kChecks) + R"(,"artifact":)" + std::string(artifact) + "}";
}

TEST(WritePlanReply, CompleteODataPlanWithItsDigests) {
  // A POST to the resource name with a JSON format query, both execution flags false, and a
  // bodyHash over exactly the body bytes.
  const std::string artifact =
      R"({"kind":"o-data-request","method":"POST","relativePath":"Document_SalesInvoice","query":{"$format":"json"},)"
      R"("headers":{"accept":"application/json","contentType":"application/json"},"body":)" +
      std::string(kFixtureBody) + R"(,"bodyHash":")" + sha256_hex(kFixtureBody) +
      R"(","willExecute":false,"willWriteTo1c":false})";
  // The id hashes the whole artifact text, so any change in the artifact's bytes changes the id.
  const std::string plan_id = "write-plan-" + sha256_hex(artifact).substr(0, 16);

  auto plan = plan_json(valid_request_json("fresh-o-data"));
  ASSERT_TRUE(plan.has_value()) << error_text(plan.error());
  EXPECT_EQ(plan->plan_id, plan_id);
  // "write-plan-" has 11 characters; 11 + 16 = 27.
  EXPECT_EQ(plan_id.size(), 27u);
  EXPECT_EQ(serialize_write_plan(*plan), expected_reply("fresh-o-data", plan_id, artifact));
}

TEST(WritePlanReply, CompleteExportPlanWithItsDigests) {
  // The package copies the fixture identifiers, uses formatVersion 1, reuses the same field body,
  // and lists the reference with its field and target.
  const std::string package =
      R"({"formatVersion":1,"draftId":"draft-7","metadataSnapshotId":"metadata-0123456789abcdef","schemaHash":"5f1c",)"
      R"("resourceName":"Document_SalesInvoice","operation":"create","fields":)" +
      std::string(kFixtureBody) +
      R"(,"references":[{"name":"Counterparty","fieldName":"Counterparty_Key",)"
      R"("targetResourceName":"Catalog_Counterparties","targetKey":"c0a8-01"}],"idempotencyKey":"idem-7"})";
  // The file name is draft id, resource name and ".json". packageHash hashes the package text, and
  // the plan id then hashes the artifact that holds that hash.
  const std::string artifact =
      R"({"kind":"local-json-export","mediaType":"application/json","fileName":"draft-7.Document_SalesInvoice.json",)"
      R"("package":)" +
      package + R"(,"packageHash":")" + sha256_hex(package) +
      R"(","willWriteFile":false,"willWriteTo1c":false})";
  const std::string plan_id = "write-plan-" + sha256_hex(artifact).substr(0, 16);

  auto plan = plan_json(valid_request_json("local-json-export"));
  ASSERT_TRUE(plan.has_value()) << error_text(plan.error());
  EXPECT_EQ(plan->plan_id, plan_id);
  EXPECT_EQ(serialize_write_plan(*plan), expected_reply("local-json-export", plan_id, artifact));
}

TEST(WritePlanReply, ChecksAreTheTenPassedGates) {
  // The check list does not depend on a request; the one in each reply equals this list.
  std::string written = to_json_text(build_write_plan_checks());
  EXPECT_EQ(written, kChecks);
}

// Keys appear in byte order: code, correlation_id, field, message, remediation, retryable. A
// correlation id is trimmed, and a blank id becomes null.
TEST(WritePlanErrors, RejectionKeysArriveInByteOrder) {
  struct Case {
    const char* shows;
    WritePackagePlanError error;
    std::string expected;
  };
  // The payload-version error drops the "ignored" field. The secret error nulls even a clean id.
  // The internal error carries only a code and a reason that wraps the writer's text.
  const std::vector<Case> cases = {
      {"a rule error", plan_error(PlanFailure::payload_version, "ignored", " corr "),
       R"({"code":"invalidPayloadVersion","correlation_id":"corr","message":"Only write package payload version 1 )"
       R"(is supported.","remediation":"Regenerate the write package request with payloadVersion 1.","retryable":false})"},
      {"a field error with a blank correlation id",
       plan_error(PlanFailure::blank_identifier, "correlationId", " "),
       R"({"code":"invalidIdentifier","correlation_id":null,"field":"correlationId","message":"A required write )"
       R"(package identifier is empty.","remediation":"Provide all required identifiers before planning a write )"
       R"(package.","retryable":false})"},
      {"secret material drops a clean correlation id", plan_error(PlanFailure::secret_material, "", "corr-7"),
       R"({"code":"secretMaterialRejected","correlation_id":null,"message":"The write package request contains )"
       R"(secret-like material.","remediation":"Remove credentials, tokens, endpoints with userinfo, and raw )"
       R"(connection strings before planning.","retryable":false})"},
      {"a metadata mismatch", plan_error(PlanFailure::key_not_a_field, "ref_key", "c"),
       R"({"code":"metadataMismatch","correlation_id":"c","field":"ref_key","message":"The metadata object )"
       R"(contains a key that is not present as a field.","remediation":"Refresh the metadata snapshot and retry )"
       R"(planning with a complete schema.","retryable":false})"},
      {"the internal error carries its reason alone", artifact_serialization_failed("writer refused"),
       R"({"code":"internal","reason":"write package artifact serialization failed: writer refused"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_text(c.error), c.expected) << c.shows;
}

TEST(WritePlanErrors, EveryFailureHasItsCodeAndRemediation) {
  struct Case {
    PlanFailure failure;
    const char* code;
    const char* remediation;
  };
  const std::vector<Case> cases = {
      {PlanFailure::approval, "approvalRequired",
       "Route the draft through review and approval before planning a write."},
      {PlanFailure::validation, "validationRequired",
       "Fix validation errors or complete an authorized validation override first."},
      {PlanFailure::operation, "unsupportedOperation",
       "Use a create operation or implement a later write planner version."},
      {PlanFailure::unsafe_resource_segment, "invalidIdentifier",
       "Use the resourceName from the active metadata snapshot, without URL, query, or path fragments."},
      {PlanFailure::resource_mismatch, "metadataMismatch",
       "Rebuild the final draft against the active metadata snapshot before planning a write."},
      {PlanFailure::duplicate_metadata_field, "metadataMismatch",
       "Refresh the metadata snapshot and retry planning with a normalized schema."},
      {PlanFailure::duplicate_key, "metadataMismatch",
       "Refresh the metadata snapshot and retry planning with a normalized schema."},
      {PlanFailure::unknown_document_field, "unknownField",
       "Rebuild mapping against the active metadata snapshot and retry planning."},
      {PlanFailure::unknown_reference_field, "unknownField",
       "Rebuild entity resolution against the active metadata snapshot."},
      {PlanFailure::reference_field_not_reference, "metadataMismatch",
       "Use a metadata reference field such as an OData *_Key field."},
      {PlanFailure::blank_reference_target_key, "invalidIdentifier",
       "Resolve the referenced 1C entity before planning a write package."},
      {PlanFailure::duplicate_output_field, "duplicateField",
       "Resolve duplicate mapping outputs before planning a write package."},
      {PlanFailure::missing_required_field, "missingRequiredField",
       "Complete required fields before planning a write package."},
      {PlanFailure::null_required_field, "missingRequiredField",
       "Complete required fields before planning a write package."},
  };
  for (const auto& c : cases) {
    // Every failure gets the same field "F" and id "id", so the differences come from the failure
    // kind alone.
    JsonValue value = serialize_write_package_plan_error(plan_error(c.failure, "F", "id"));
    EXPECT_EQ(value["code"], c.code) << c.code;
    EXPECT_EQ(value["remediation"], c.remediation) << c.code;
    // Only the codes that name a field carry one.
    bool names_field = std::string_view(c.code) != "approvalRequired" &&
                       std::string_view(c.code) != "validationRequired" &&
                       std::string_view(c.code) != "unsupportedOperation";
    EXPECT_EQ(value.contains("field"), names_field) << c.code;
    if (names_field) {
      EXPECT_EQ(value["field"], "F") << c.code;
    }
    // No planning failure listed here is retryable.
    EXPECT_EQ(value["retryable"], false) << c.code;
  }
}

TEST(WritePlanErrors, PlanErrorCodeFollowsTheWireCode) {
  for (PlanFailure failure : {PlanFailure::secret_material, PlanFailure::blank_identifier,
                              PlanFailure::resource_mismatch, PlanFailure::duplicate_output_field}) {
    // plan_error_code must yield the same wire name the serializer writes, across four different
    // codes.
    WritePackagePlanError error = plan_error(failure, "f", "c");
    EXPECT_EQ(serialize_write_package_plan_error(error)["code"], wire_name(plan_error_code(error)));
  }
}

}  // namespace
}  // namespace velmorant
