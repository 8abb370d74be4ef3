#include "integrations/write_package/write_plan_gates.hpp"

#include <set>
#include <string>

#include "integrations/write_package/utf8_chars.hpp"
#include "support/return_if_error.hpp"
#include "support/text.hpp"

namespace velmorant {
namespace {

GateResult fail(PlanFailure failure, std::string_view field, std::string_view correlation_id) {
  return std::unexpected(plan_error(failure, field, correlation_id));
}

bool is_control_char(std::string_view character) {
  auto first = static_cast<unsigned char>(character[0]);
  if (character.size() == 1) return first < 0x20 || first == 0x7F;
  // U+0080 to U+009F are C2 80 to C2 9F.
  return character.size() == 2 && first == 0xC2 && static_cast<unsigned char>(character[1]) <= 0x9F;
}

bool is_segment_delimiter(std::string_view character) {
  return character.size() == 1 && std::string_view("#&/:;=?@\\").find(character[0]) != std::string_view::npos;
}

bool is_safe_resource_segment(std::string_view text) {
  if (is_blank(text) || text.find("..") != std::string_view::npos) return false;
  while (!text.empty()) {
    std::string_view character = text.substr(0, utf8_char_length(text));
    if (is_control_char(character) || is_blank(character) || is_segment_delimiter(character)) return false;
    text.remove_prefix(character.size());
  }
  return true;
}

}  // namespace

GateResult check_payload_version(const WritePackageRequest& request) {
  if (request.payload_version == 1) return {};
  return fail(PlanFailure::payload_version, {}, request.document.correlation_id);
}

GateResult check_approval(const WritePackageRequest& request) {
  if (request.document.approval_status == WriteApprovalStatus::approved) return {};
  return fail(PlanFailure::approval, {}, request.document.correlation_id);
}

GateResult check_validation(const WritePackageRequest& request) {
  if (request.document.validation_status == WriteValidationStatus::passed) return {};
  return fail(PlanFailure::validation, {}, request.document.correlation_id);
}

GateResult check_operation(const WritePackageRequest& request) {
  if (request.operation == WriteOperation::create) return {};
  return fail(PlanFailure::operation, {}, request.document.correlation_id);
}

GateResult require_identifier(std::string_view field, std::string_view text,
                              std::string_view correlation_id) {
  if (!is_blank(text)) return {};
  return fail(PlanFailure::blank_identifier, field, correlation_id);
}

GateResult check_identifiers(const WritePackageRequest& request) {
  const FinalDocumentForWrite& document = request.document;
  const std::pair<std::string_view, const std::string*> identifiers[] = {
      {"draftId", &document.draft_id},
      {"metadataSnapshotId", &document.metadata_snapshot_id},
      {"schemaHash", &document.schema_hash},
      {"resourceName", &document.resource_name},
      {"idempotencyKey", &document.idempotency_key},
      {"correlationId", &document.correlation_id},
  };
  for (const auto& [field, text] : identifiers) {
    VELMORANT_RETURN_IF_ERROR(require_identifier(field, *text, document.correlation_id));
  }
  return {};
}

GateResult check_safe_resource_segment(std::string_view field, std::string_view text,
                                       std::string_view correlation_id) {
  if (is_safe_resource_segment(text)) return {};
  return fail(PlanFailure::unsafe_resource_segment, field, correlation_id);
}

GateResult check_target_resource(const WritePackageRequest& request) {
  const std::string& correlation_id = request.document.correlation_id;
  const std::string& document_resource = request.document.resource_name;
  const std::string& metadata_resource = request.metadata_object.resource_name;
  VELMORANT_RETURN_IF_ERROR(
      require_identifier("metadataObject.resourceName", metadata_resource, correlation_id));
  VELMORANT_RETURN_IF_ERROR(check_safe_resource_segment("resourceName", document_resource, correlation_id));
  VELMORANT_RETURN_IF_ERROR(
      check_safe_resource_segment("metadataObject.resourceName", metadata_resource, correlation_id));
  if (document_resource != metadata_resource)
    return fail(PlanFailure::resource_mismatch, "resourceName", correlation_id);
  return {};
}

GateResult check_metadata_schema(const WritePackageRequest& request) {
  const std::string& correlation_id = request.document.correlation_id;
  std::set<std::string_view> field_names;
  for (const WritePackageMetadataField& field : request.metadata_object.fields) {
    VELMORANT_RETURN_IF_ERROR(require_identifier("metadataObject.fields.name", field.name, correlation_id));
    if (!field_names.insert(field.name).second) {
      return fail(PlanFailure::duplicate_metadata_field, field.name, correlation_id);
    }
  }
  std::set<std::string_view> keys;
  for (const std::string& key : request.metadata_object.keys) {
    VELMORANT_RETURN_IF_ERROR(require_identifier("metadataObject.keys", key, correlation_id));
    if (!keys.insert(key).second) return fail(PlanFailure::duplicate_key, key, correlation_id);
    if (!field_names.contains(key)) return fail(PlanFailure::key_not_a_field, key, correlation_id);
  }
  return {};
}

}  // namespace velmorant
