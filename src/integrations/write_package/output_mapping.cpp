/*
 * Turns a write request's final document into the field values a draft write would send, checked
 * against the metadata object's fields. map_document_outputs copies document fields and reference
 * target keys into one name-keyed map through the metadata index. It fails on unknown names,
 * non-reference targets, blank keys or any name used twice. check_required_fields then runs over
 * the finished map. Each failure becomes a plan error naming the field and the document's
 * correlation id.
 */
#include "integrations/write_package/output_mapping.hpp"

#include "support/json_copy.hpp"
#include "support/return_if_error.hpp"
#include "support/text.hpp"

namespace velmorant {
namespace {

std::unexpected<WritePackagePlanError> fail(PlanFailure failure, std::string_view field,
                                            std::string_view correlation_id) {
  return std::unexpected(plan_error(failure, field, correlation_id));
}

// Either flag suffices; for example "Customer_Key" passes even when is_reference is false.
bool is_reference_field(const WritePackageMetadataField& field, std::string_view field_name) {
  return field.is_reference || field_name.ends_with("_Key");
}

}  // namespace

MetadataFieldIndex build_metadata_field_index(const WritePackageMetadataObject& metadata) {
  MetadataFieldIndex index;
  // emplace leaves an existing entry in place, so a repeated field name would keep its first
  // field.
  for (const WritePackageMetadataField& field : metadata.fields) index.emplace(field.name, field);
  return index;
}

JsonValue copy_field_value(const JsonValue& value) {
  return copy_json_value(value);
}

std::expected<void, WritePackagePlanError> insert_output_field(OutputFieldMap& outputs, std::string_view name,
                                                               JsonValue value,
                                                               std::string_view correlation_id) {
  // try_emplace never overwrites. A document field and a reference with the same name are
  // therefore refused, rather than the later one winning.
  auto [position, inserted] = outputs.try_emplace(std::string(name), std::move(value));
  (void)position;
  if (!inserted) return fail(PlanFailure::duplicate_output_field, name, correlation_id);
  return {};
}

std::expected<OutputFieldMap, WritePackagePlanError> map_document_outputs(const WritePackageRequest& request,
                                                                          const MetadataFieldIndex& index) {
  const FinalDocumentForWrite& document = request.document;
  const std::string& correlation_id = document.correlation_id;
  OutputFieldMap outputs;
  for (const FinalDocumentField& field : document.fields) {
    // Names must match exactly in bytes; there is no case folding.
    if (!index.contains(field.name))
      return fail(PlanFailure::unknown_document_field, field.name, correlation_id);
    VELMORANT_RETURN_IF_ERROR(
        insert_output_field(outputs, field.name, copy_field_value(field.value), correlation_id));
  }
  for (const FinalDocumentReference& reference : document.references) {
    auto metadata_field = index.find(reference.field_name);
    if (metadata_field == index.end()) {
      return fail(PlanFailure::unknown_reference_field, reference.field_name, correlation_id);
    }
    if (!is_reference_field(metadata_field->second, reference.field_name)) {
      return fail(PlanFailure::reference_field_not_reference, reference.field_name, correlation_id);
    }
    if (is_blank(reference.target_key)) {
      return fail(PlanFailure::blank_reference_target_key, reference.field_name, correlation_id);
    }
    // The target key is sent as a JSON string under the reference's field name.
    VELMORANT_RETURN_IF_ERROR(
        insert_output_field(outputs, reference.field_name, JsonValue(reference.target_key), correlation_id));
  }
  return outputs;
}

std::expected<void, WritePackagePlanError> check_required_fields(const MetadataFieldIndex& index,
                                                                 const OutputFieldMap& outputs,
                                                                 std::string_view correlation_id) {
  // The index is walked in name order, so the first failure reported belongs to the
  // byte-order-first offending field. Key fields are exempt, and a null value fails separately
  // from an absent one.
  for (const auto& [name, field] : index) {
    if (field.nullable || field.is_key) continue;
    auto entry = outputs.find(name);
    if (entry == outputs.end()) return fail(PlanFailure::missing_required_field, name, correlation_id);
    if (entry->second.is_null()) return fail(PlanFailure::null_required_field, name, correlation_id);
  }
  return {};
}

}  // namespace velmorant
