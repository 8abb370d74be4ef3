/*
 * Defines the planner's reply: a WritePlan naming the draft, its ten checks and one artifact, plus
 * the JSON descriptions that set their wire form. The artifact is one of two descriptions of an
 * action never taken: an OData POST, or a local JSON export file. On the wire a "kind" tag tells
 * them apart. Both carry a content hash and flags stating that nothing will execute or be written.
 * Because the plan id is derived from the serialised artifact, changing these key names, tags or
 * the custom OData codec changes every plan id.
 */
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>
#include <vector>

#include "integrations/write_package/output_mapping.hpp"
#include "integrations/write_package/write_package_request.hpp"
#include "support/json_record.hpp"

namespace velmorant {

struct ODataRequestQuery {
  // Written under the key "$format", the OData system query option.
  std::string format;
};

struct ODataRequestHeaders {
  std::string accept;
  std::string content_type;
};

// Describes a POST that is never sent; its method is a constant of the written form.
struct ODataRequestArtifact {
  std::string relative_path;
  ODataRequestQuery query;
  ODataRequestHeaders headers;
  // The mapped output fields as the request body; body_hash is stored beside it, and both are part
  // of the artifact's hashed text.
  OutputFieldMap body;
  std::string body_hash;
  // Both flags default to false and are required keys, so every written artifact states them.
  bool will_execute = false;
  bool will_write_to_1c = false;
};

// The export file's content: the document's identifiers and mapped fields, with no correlation id,
// approval or validation status.
struct WritePackage {
  // Starts at 1; it is the export format's own version, separate from the request's
  // payload_version.
  std::uint8_t format_version = 1;
  std::string draft_id;
  std::string metadata_snapshot_id;
  std::string schema_hash;
  std::string resource_name;
  WriteOperation operation = WriteOperation::create;
  OutputFieldMap fields;
  // sorted_package_references declares these as ordered by fieldName then name, one per fieldName.
  std::vector<FinalDocumentReference> references;
  std::string idempotency_key;
};

// Describes a file that is never written.
struct LocalJsonExportArtifact {
  std::string media_type;
  std::string file_name;
  WritePackage package;
  std::string package_hash;
  bool will_write_file = false;
  bool will_write_to_1c = false;
};

using WritePackageArtifact = std::variant<ODataRequestArtifact, LocalJsonExportArtifact>;

// Declaration order must match kCheckMessages in write_plan.cpp and the wire names below;
// build_write_plan_checks casts array indices to these codes.
enum class WritePlanCheckCode {
  payload_version,
  approval_status,
  validation_status,
  required_identifiers,
  operation_supported,
  metadata_resource,
  metadata_fields,
  required_fields,
  secret_boundary,
  execution_boundary,
};

struct WritePlanCheck {
  WritePlanCheckCode code{};
  // Free text rather than an enum; build_write_plan_checks sets it to "passed".
  std::string status;
  std::string message;
  std::optional<std::string> field;
  std::optional<std::string> remediation;
};

struct WritePlan {
  std::string plan_id;
  WriteTargetKind target_kind{};
  WriteOperation operation = WriteOperation::create;
  std::string draft_id;
  std::string metadata_snapshot_id;
  std::string schema_hash;
  std::string idempotency_key;
  std::string correlation_id;
  std::vector<WritePlanCheck> checks;
  // Written as a tagged object, so a reader tells the two kinds apart by "kind" rather than by
  // position.
  WritePackageArtifact artifact;
};

template <>
struct EnumDescription<WritePlanCheckCode> {
  // Ten names, matched by index to WritePlanCheckCode.
  static constexpr std::array<std::string_view, 10> wire_names{
      "payload-version",     "approval-status",   "validation-status", "required-identifiers",
      "operation-supported", "metadata-resource", "metadata-fields",   "required-fields",
      "secret-boundary",     "execution-boundary"};
};

template <>
struct RecordDescription<ODataRequestQuery> {
  static constexpr std::string_view name = "ODataRequestQuery";
  static constexpr auto fields = std::tuple{required("$format", &ODataRequestQuery::format)};
};

template <>
struct RecordDescription<ODataRequestHeaders> {
  static constexpr std::string_view name = "ODataRequestHeaders";
  static constexpr auto fields = std::tuple{required("accept", &ODataRequestHeaders::accept),
                                            required("contentType", &ODataRequestHeaders::content_type)};
};

template <>
struct RecordDescription<ODataRequestArtifact> {
  static constexpr std::string_view name = "ODataRequestArtifact";
  // tag_key and tag give the discriminator pair, "kind": "o-data-request".
  static constexpr std::string_view tag_key = "kind";
  static constexpr std::string_view tag = "o-data-request";
  static constexpr auto fields =
      std::tuple{required("relativePath", &ODataRequestArtifact::relative_path),
                 required("query", &ODataRequestArtifact::query),
                 required("headers", &ODataRequestArtifact::headers),
                 required("body", &ODataRequestArtifact::body),
                 required("bodyHash", &ODataRequestArtifact::body_hash),
                 required("willExecute", &ODataRequestArtifact::will_execute),
                 required("willWriteTo1c", &ODataRequestArtifact::will_write_to_1c)};
};

// The kind, then the constant method, then the stored fields.
template <>
struct JsonCodec<ODataRequestArtifact> {
  // Written by hand because method has no member. The key order written here is part of the hashed
  // text, so reordering it changes plan ids.
  static void write(JsonWriter& writer, const ODataRequestArtifact& artifact) {
    writer.begin_object();
    writer.key(RecordDescription<ODataRequestArtifact>::tag_key);
    writer.string(RecordDescription<ODataRequestArtifact>::tag);
    writer.key("method");
    writer.string("POST");
    record_detail::write_fields(writer, artifact);
    writer.end_object();
  }
};

template <>
struct RecordDescription<WritePackage> {
  static constexpr std::string_view name = "WritePackage";
  static constexpr auto fields =
      std::tuple{required("formatVersion", &WritePackage::format_version),
                 required("draftId", &WritePackage::draft_id),
                 required("metadataSnapshotId", &WritePackage::metadata_snapshot_id),
                 required("schemaHash", &WritePackage::schema_hash),
                 required("resourceName", &WritePackage::resource_name),
                 required("operation", &WritePackage::operation),
                 required("fields", &WritePackage::fields),
                 required("references", &WritePackage::references),
                 required("idempotencyKey", &WritePackage::idempotency_key)};
};

template <>
struct RecordDescription<LocalJsonExportArtifact> {
  static constexpr std::string_view name = "LocalJsonExportArtifact";
  static constexpr std::string_view tag_key = "kind";
  static constexpr std::string_view tag = "local-json-export";
  static constexpr auto fields =
      std::tuple{required("mediaType", &LocalJsonExportArtifact::media_type),
                 required("fileName", &LocalJsonExportArtifact::file_name),
                 required("package", &LocalJsonExportArtifact::package),
                 required("packageHash", &LocalJsonExportArtifact::package_hash),
                 required("willWriteFile", &LocalJsonExportArtifact::will_write_file),
                 required("willWriteTo1c", &LocalJsonExportArtifact::will_write_to_1c)};
};

template <>
struct RecordDescription<WritePlanCheck> {
  static constexpr std::string_view name = "WritePlanCheck";
  static constexpr auto fields =
      std::tuple{required("code", &WritePlanCheck::code), required("status", &WritePlanCheck::status),
                 required("message", &WritePlanCheck::message), optional("field", &WritePlanCheck::field),
                 optional("remediation", &WritePlanCheck::remediation)};
};

template <>
struct RecordDescription<WritePlan> {
  static constexpr std::string_view name = "WritePlan";
  static constexpr auto fields = std::tuple{required("planId", &WritePlan::plan_id),
                                            required("targetKind", &WritePlan::target_kind),
                                            required("operation", &WritePlan::operation),
                                            required("draftId", &WritePlan::draft_id),
                                            required("metadataSnapshotId", &WritePlan::metadata_snapshot_id),
                                            required("schemaHash", &WritePlan::schema_hash),
                                            required("idempotencyKey", &WritePlan::idempotency_key),
                                            required("correlationId", &WritePlan::correlation_id),
                                            required("checks", &WritePlan::checks),
                                            required("artifact", &WritePlan::artifact)};
};

// The ten passed checks, one per code in order; the same for every plan.
std::vector<WritePlanCheck> build_write_plan_checks();

// The reply's compact text; the artifact inside it is written by the same codec that the hashes use.
std::string serialize_write_plan(const WritePlan& plan);
// Compact text of an artifact alone, by the same codec as the plan's artifact.
std::string serialize_write_package_artifact(const WritePackageArtifact& artifact);
// Compact text of an export package from its record description.
std::string serialize_write_package(const WritePackage& package);

}  // namespace velmorant
