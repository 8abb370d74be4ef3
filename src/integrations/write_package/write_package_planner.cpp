/*
 * Turns a deserialised write request into a WritePlan, or into the error of the first check that
 * refuses it. plan_write_package runs eight gates in a fixed order. It then indexes the metadata
 * object, maps the document's outputs against that index and checks required fields. Last, it
 * builds one artifact for the target kind, hashes it, derives the plan id from the hash and moves
 * the document's identifiers into the plan. The artifact only describes a request or a file;
 * nothing is sent or written here.
 */
#include "integrations/write_package/write_package_planner.hpp"

#include "integrations/write_package/output_mapping.hpp"
#include "integrations/write_package/secret_screen.hpp"
#include "integrations/write_package/write_artifacts.hpp"
#include "integrations/write_package/write_plan_gates.hpp"
#include "support/return_if_error.hpp"

namespace velmorant {
namespace {

GateResult screen_secret_material(const WritePackageRequest& request) {
  // A request without secret-like material passes with an empty GateResult. A flagged one becomes
  // a secret_material error with no field and no correlation id, so nothing from the request is
  // echoed back.
  if (!request_holds_secret_material(request)) return {};
  return std::unexpected(plan_error(PlanFailure::secret_material, {}, {}));
}

// Chooses the artifact by target kind. The call after the switch covers an enum value outside the
// two named ones, which a cast can produce; such a value gets the local JSON export.
WritePackageArtifact build_artifact(const WritePackageRequest& request, const OutputFieldMap& outputs) {
  switch (request.target_kind) {
    case WriteTargetKind::fresh_o_data:
      return build_odata_request_artifact(request, outputs);
    case WriteTargetKind::local_json_export:
      return build_local_json_export_artifact(request, outputs);
  }
  return build_local_json_export_artifact(request, outputs);
}

}  // namespace

std::expected<WritePlan, WritePackagePlanError> plan_write_package(WritePackageRequest request) {
  using Gate = GateResult (*)(const WritePackageRequest&);
  // The secret screen comes first, so a request holding secret-like material is refused before any
  // later gate can copy a field name or correlation id into its error.
  constexpr Gate kGates[] = {screen_secret_material, check_payload_version, check_approval,
                             check_validation,       check_operation,       check_identifiers,
                             check_target_resource,  check_metadata_schema};
  for (Gate gate : kGates) VELMORANT_RETURN_IF_ERROR(gate(request));

  const FinalDocumentForWrite& document = request.document;
  // One index serves both the output mapping and the required-field check, so both see the same
  // metadata fields.
  MetadataFieldIndex index = build_metadata_field_index(request.metadata_object);
  VELMORANT_ASSIGN_OR_RETURN(const OutputFieldMap outputs, map_document_outputs(request, index));
  VELMORANT_RETURN_IF_ERROR(check_required_fields(index, outputs, document.correlation_id));

  // The plan id depends only on the artifact's serialised bytes, so equal requests get equal ids.
  // A 64-character hex hash gives "write-plan-" plus its first 16 characters, 27 characters in
  // all.
  WritePackageArtifact artifact = build_artifact(request, outputs);
  std::string plan_id = write_plan_id(hash_artifact(artifact));

  WritePlan plan;
  plan.plan_id = std::move(plan_id);
  plan.target_kind = request.target_kind;
  // Set to create whatever request.operation holds.
  plan.operation = WriteOperation::create;
  // These moves must stay after build_artifact, which reads the request by reference; moving first
  // would hand it moved-from strings.
  plan.draft_id = std::move(request.document.draft_id);
  plan.metadata_snapshot_id = std::move(request.document.metadata_snapshot_id);
  plan.schema_hash = std::move(request.document.schema_hash);
  plan.idempotency_key = std::move(request.document.idempotency_key);
  plan.correlation_id = std::move(request.document.correlation_id);
  // Getting here means every gate and check passed, so the constant list of passed checks is
  // accurate.
  plan.checks = build_write_plan_checks();
  plan.artifact = std::move(artifact);
  return plan;
}

}  // namespace velmorant
