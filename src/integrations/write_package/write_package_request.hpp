/*
 * Declares the request the write planner consumes and its JSON wire shape. Each EnumDescription
 * maps enumerators to wire names by position. Each RecordDescription lists a struct's JSON keys
 * and member pointers and marks each key as required, optional or defaulted. The request nests a
 * FinalDocumentForWrite, the draft with its field values and references, and a
 * WritePackageMetadataObject, the metadata the draft is checked against. The generic reader and
 * writer walk these descriptions, so the key tuples determine both what is parsed and what is
 * written.
 */
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "support/json_record.hpp"

namespace velmorant {

// Wire names below are positional, so adding or reordering an enumerator means moving the matching
// array entry too.
enum class WriteTargetKind { fresh_o_data, local_json_export };
// remove is read and written as "delete", which cannot be an enumerator name in C++.
enum class WriteOperation { create, update, remove, post };
enum class WriteApprovalStatus { approved, pending, rejected };
enum class WriteValidationStatus { passed, failed, warning };

template <>
struct EnumDescription<WriteTargetKind> {
  static constexpr std::array<std::string_view, 2> wire_names{"fresh-o-data", "local-json-export"};
};
template <>
struct EnumDescription<WriteOperation> {
  static constexpr std::array<std::string_view, 4> wire_names{"create", "update", "delete", "post"};
};
template <>
struct EnumDescription<WriteApprovalStatus> {
  static constexpr std::array<std::string_view, 3> wire_names{"approved", "pending", "rejected"};
};
template <>
struct EnumDescription<WriteValidationStatus> {
  static constexpr std::array<std::string_view, 3> wire_names{"passed", "failed", "warning"};
};

struct FinalDocumentField {
  std::string name;
  JsonValue value;  // any JSON value, null included, number kinds kept
};

struct FinalDocumentReference {
  std::string name;
  std::string field_name;
  std::optional<std::string> target_resource_name;
  std::string target_key;
};

struct FinalDocumentForWrite {
  std::string draft_id;
  std::string metadata_snapshot_id;
  std::string schema_hash;
  std::string resource_name;
  // Value-initialisation gives approved and passed, the first enumerators, but both keys are
  // declared required below, so a parsed document states them.
  WriteApprovalStatus approval_status{};
  WriteValidationStatus validation_status{};
  std::vector<FinalDocumentField> fields;
  // references is the document's only defaulted key, so a request may omit it; the member then
  // stays an empty vector.
  std::vector<FinalDocumentReference> references;
  std::string idempotency_key;
  std::string correlation_id;
};

// A snapshot's MetadataField / MetadataObject, less the object's kind and references.
struct WritePackageMetadataField {
  std::string name;
  std::string type_name;
  bool nullable = false;
  bool is_key = false;
  bool is_reference = false;
};

struct WritePackageMetadataObject {
  std::string name;
  std::string resource_name;
  std::vector<WritePackageMetadataField> fields;
  // Names here are expected to appear among fields; the error catalogue has failures for duplicate
  // keys and for keys that are not fields.
  std::vector<std::string> keys;
};

struct WritePackageRequest {
  // Defaults to 0 but is a required key; the catalogue's message says only version 1 is supported.
  std::uint8_t payload_version = 0;
  WriteTargetKind target_kind{};
  // All four operations parse, while the plan built from the request always reports create.
  WriteOperation operation{};
  FinalDocumentForWrite document;
  WritePackageMetadataObject metadata_object;
};

template <>
struct RecordDescription<FinalDocumentField> {
  static constexpr std::string_view name = "FinalDocumentField";
  static constexpr auto fields =
      std::tuple{required("name", &FinalDocumentField::name), required("value", &FinalDocumentField::value)};
};

// Its written form (null for an absent target resource) is part of the package hash and the plan id.
template <>
struct RecordDescription<FinalDocumentReference> {
  static constexpr std::string_view name = "FinalDocumentReference";
  // targetResourceName is optional, so a reference may leave it out and the member then stays
  // nullopt.
  static constexpr auto fields =
      std::tuple{required("name", &FinalDocumentReference::name),
                 required("fieldName", &FinalDocumentReference::field_name),
                 optional("targetResourceName", &FinalDocumentReference::target_resource_name),
                 required("targetKey", &FinalDocumentReference::target_key)};
};

template <>
struct RecordDescription<FinalDocumentForWrite> {
  static constexpr std::string_view name = "FinalDocumentForWrite";
  // The wire uses camelCase keys while the members are snake_case; clients send the names listed
  // here.
  static constexpr auto fields =
      std::tuple{required("draftId", &FinalDocumentForWrite::draft_id),
                 required("metadataSnapshotId", &FinalDocumentForWrite::metadata_snapshot_id),
                 required("schemaHash", &FinalDocumentForWrite::schema_hash),
                 required("resourceName", &FinalDocumentForWrite::resource_name),
                 required("approvalStatus", &FinalDocumentForWrite::approval_status),
                 required("validationStatus", &FinalDocumentForWrite::validation_status),
                 required("fields", &FinalDocumentForWrite::fields),
                 defaulted("references", &FinalDocumentForWrite::references),
                 required("idempotencyKey", &FinalDocumentForWrite::idempotency_key),
                 required("correlationId", &FinalDocumentForWrite::correlation_id)};
};

template <>
struct RecordDescription<WritePackageMetadataField> {
  static constexpr std::string_view name = "WritePackageMetadataField";
  static constexpr auto fields =
      std::tuple{required("name", &WritePackageMetadataField::name),
                 required("typeName", &WritePackageMetadataField::type_name),
                 required("nullable", &WritePackageMetadataField::nullable),
                 required("isKey", &WritePackageMetadataField::is_key),
                 required("isReference", &WritePackageMetadataField::is_reference)};
};

template <>
struct RecordDescription<WritePackageMetadataObject> {
  static constexpr std::string_view name = "WritePackageMetadataObject";
  static constexpr auto fields =
      std::tuple{required("name", &WritePackageMetadataObject::name),
                 required("resourceName", &WritePackageMetadataObject::resource_name),
                 required("fields", &WritePackageMetadataObject::fields),
                 required("keys", &WritePackageMetadataObject::keys)};
};

template <>
struct RecordDescription<WritePackageRequest> {
  static constexpr std::string_view name = "WritePackageRequest";
  // Every top-level key is required, and the nested document and metadata object add their own
  // required keys.
  static constexpr auto fields =
      std::tuple{required("payloadVersion", &WritePackageRequest::payload_version),
                 required("targetKind", &WritePackageRequest::target_kind),
                 required("operation", &WritePackageRequest::operation),
                 required("document", &WritePackageRequest::document),
                 required("metadataObject", &WritePackageRequest::metadata_object)};
};

// Reads the command's `request` argument; the failure is the reader's message.
std::expected<WritePackageRequest, std::string> deserialize_write_package_request(const JsonValue& value);

// Appends one reference as {"name","fieldName","targetResourceName","targetKey"}.
void serialize_final_document_reference(JsonWriter& writer, const FinalDocumentReference& reference);

}  // namespace velmorant
