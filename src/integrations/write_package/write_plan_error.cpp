/*
 * Turns planner failures into typed, serialisable errors. A PlanFailure indexes a constant
 * catalogue that gives its wire code, message and remediation. plan_error picks the variant case
 * for that code and fills it, trimming the correlation id, or dropping it for secret material.
 * Several failures share one code, so the catalogue row, not the code, decides the text. Errors
 * serialise to a JSON value through the record codec, with a string fallback when that fails.
 */
#include "integrations/write_package/write_plan_error.hpp"

#include "support/text.hpp"

namespace velmorant {
namespace {

// One catalogue row: the failure it serves, the public code it reports under, and the two texts
// copied into the error.
struct CatalogueEntry {
  PlanFailure failure;
  WritePlanErrorCode code;
  std::string_view message;
  std::string_view remediation;
};

// Shared by the duplicate-field and duplicate-key rows.
constexpr std::string_view kNormalizedSchemaRemediation =
    "Refresh the metadata snapshot and retry planning with a normalized schema.";
// Shared by the missing and null required-field rows.
constexpr std::string_view kCompleteRequiredFields =
    "Complete required fields before planning a write package.";

// The planner's texts, one row per failure, in the order of the failure enumeration.
constexpr std::array<CatalogueEntry, 18> kCatalogue{{
    {PlanFailure::secret_material, WritePlanErrorCode::secret_material_rejected,
     "The write package request contains secret-like material.",
     "Remove credentials, tokens, endpoints with userinfo, and raw connection strings before planning."},
    {PlanFailure::payload_version, WritePlanErrorCode::invalid_payload_version,
     "Only write package payload version 1 is supported.",
     "Regenerate the write package request with payloadVersion 1."},
    {PlanFailure::approval, WritePlanErrorCode::approval_required,
     "The draft must be approved before a write package can be planned.",
     "Route the draft through review and approval before planning a write."},
    {PlanFailure::validation, WritePlanErrorCode::validation_required,
     "The draft must have a passed validation report before write planning.",
     "Fix validation errors or complete an authorized validation override first."},
    {PlanFailure::operation, WritePlanErrorCode::unsupported_operation,
     "Module 3 supports only create write packages.",
     "Use a create operation or implement a later write planner version."},
    {PlanFailure::blank_identifier, WritePlanErrorCode::invalid_identifier,
     "A required write package identifier is empty.",
     "Provide all required identifiers before planning a write package."},
    {PlanFailure::unsafe_resource_segment, WritePlanErrorCode::invalid_identifier,
     "The target resource name must be a single safe OData resource segment.",
     "Use the resourceName from the active metadata snapshot, without URL, query, or path fragments."},
    {PlanFailure::resource_mismatch, WritePlanErrorCode::metadata_mismatch,
     "The final document target resource does not match the metadata object.",
     "Rebuild the final draft against the active metadata snapshot before planning a write."},
    {PlanFailure::duplicate_metadata_field, WritePlanErrorCode::metadata_mismatch,
     "The metadata object contains duplicate field names.", kNormalizedSchemaRemediation},
    {PlanFailure::duplicate_key, WritePlanErrorCode::metadata_mismatch,
     "The metadata object contains duplicate key names.", kNormalizedSchemaRemediation},
    {PlanFailure::key_not_a_field, WritePlanErrorCode::metadata_mismatch,
     "The metadata object contains a key that is not present as a field.",
     "Refresh the metadata snapshot and retry planning with a complete schema."},
    {PlanFailure::unknown_document_field, WritePlanErrorCode::unknown_field,
     "The final document contains a field that is not present in the metadata object.",
     "Rebuild mapping against the active metadata snapshot and retry planning."},
    {PlanFailure::unknown_reference_field, WritePlanErrorCode::unknown_field,
     "The final document contains a reference field that is not present in metadata.",
     "Rebuild entity resolution against the active metadata snapshot."},
    {PlanFailure::reference_field_not_reference, WritePlanErrorCode::metadata_mismatch,
     "The reference output field is not marked as a reference in metadata.",
     "Use a metadata reference field such as an OData *_Key field."},
    {PlanFailure::blank_reference_target_key, WritePlanErrorCode::invalid_identifier,
     "A reference target key cannot be empty.",
     "Resolve the referenced 1C entity before planning a write package."},
    {PlanFailure::duplicate_output_field, WritePlanErrorCode::duplicate_field,
     "The final document maps more than one value to the same output field.",
     "Resolve duplicate mapping outputs before planning a write package."},
    {PlanFailure::missing_required_field, WritePlanErrorCode::missing_required_field,
     "The final document is missing a non-nullable metadata field.", kCompleteRequiredFields},
    {PlanFailure::null_required_field, WritePlanErrorCode::missing_required_field,
     "The final document contains null for a non-nullable metadata field.", kCompleteRequiredFields},
}};

// Checked at compile time: row i must describe failure i, because catalogue_entry indexes by enum
// value without searching. Inserting a failure without its row, or in the wrong place, fails the
// build.
constexpr bool catalogue_in_order() {
  for (std::size_t i = 0; i < kCatalogue.size(); ++i) {
    if (static_cast<std::size_t>(kCatalogue[i].failure) != i) return false;
  }
  return true;
}
static_assert(catalogue_in_order(), "one catalogue row per failure, in enumeration order");

// Direct index into the catalogue; failure must be one of the eighteen enumerators.
const CatalogueEntry& catalogue_entry(PlanFailure failure) {
  return kCatalogue[static_cast<std::size_t>(failure)];
}

// Trims Unicode whitespace: "  abc " gives "abc", and an empty or all-whitespace id gives nullopt,
// so the optional key carries no value.
std::optional<std::string> trimmed_or_null(std::string_view text) {
  std::string_view trimmed = trim_unicode_whitespace(text);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

// For codes that name no field; both builders set retryable to false.
template <class Error>
Error rule_error(const CatalogueEntry& entry, std::optional<std::string> correlation_id) {
  return Error{.message = std::string(entry.message),
               .retryable = false,
               .remediation = std::string(entry.remediation),
               .correlation_id = std::move(correlation_id)};
}

// Like rule_error but records the offending name; field is copied even when empty.
template <class Error>
Error field_error(const CatalogueEntry& entry, std::string_view field,
                  std::optional<std::string> correlation_id) {
  return Error{.message = std::string(entry.message),
               .retryable = false,
               .remediation = std::string(entry.remediation),
               .field = std::string(field),
               .correlation_id = std::move(correlation_id)};
}

}  // namespace

// For example, a PlanMetadataMismatchError is variant case 5 and maps to metadata_mismatch,
// enumerator 5.
WritePlanErrorCode plan_error_code(const WritePackagePlanError& error) {
  // The cases stand in the code enumeration's order.
  return static_cast<WritePlanErrorCode>(error.index());
}

WritePackagePlanError plan_error(PlanFailure failure, std::string_view field,
                                 std::string_view correlation_id) {
  using enum WritePlanErrorCode;
  const CatalogueEntry& entry = catalogue_entry(failure);
  // A screened request may hold secrets anywhere, its correlation id included.
  std::optional<std::string> correlation =
      entry.code == secret_material_rejected ? std::nullopt : trimmed_or_null(correlation_id);
  // Dispatch is on the code, not the failure: blank_identifier, unsafe_resource_segment and
  // blank_reference_target_key all become PlanFieldError<invalid_identifier>, each with its own
  // message.
  switch (entry.code) {
    case invalid_payload_version:
      return rule_error<PlanRuleError<invalid_payload_version>>(entry, correlation);
    case approval_required:
      return rule_error<PlanRuleError<approval_required>>(entry, correlation);
    case validation_required:
      return rule_error<PlanRuleError<validation_required>>(entry, correlation);
    case unsupported_operation:
      return rule_error<PlanRuleError<unsupported_operation>>(entry, correlation);
    case secret_material_rejected:
      return rule_error<PlanRuleError<secret_material_rejected>>(entry, correlation);
    case invalid_identifier:
      return field_error<PlanFieldError<invalid_identifier>>(entry, field, correlation);
    case metadata_mismatch:
      return field_error<PlanMetadataMismatchError>(entry, field, correlation);
    case unknown_field:
      return field_error<PlanFieldError<unknown_field>>(entry, field, correlation);
    case missing_required_field:
      return field_error<PlanFieldError<missing_required_field>>(entry, field, correlation);
    case duplicate_field:
      return field_error<PlanFieldError<duplicate_field>>(entry, field, correlation);
    // No catalogue row uses internal, so this case falls through to the generic internal error,
    // which carries only a reason.
    case internal:
      break;
  }
  return PlanInternalError{"unexpected planner failure"};
}

// Prefixes the writer's description, so "bad utf-8" becomes "write package artifact serialization
// failed: bad utf-8".
WritePackagePlanError artifact_serialization_failed(std::string_view description) {
  return PlanInternalError{"write package artifact serialization failed: " + std::string(description)};
}

// Prefers the structured object. If to_json_value fails, the error is still returned, as a JSON
// string of its compact text, rather than this function failing.
JsonValue serialize_write_package_plan_error(const WritePackagePlanError& error) {
  auto value = to_json_value(error);
  if (value) return std::move(*value);
  return JsonValue(to_json_text(error));
}

// Takes the error by value and gives the same JSON value as serialize_write_package_plan_error.
JsonValue plan_error_to_command_error(WritePackagePlanError error) {
  return serialize_write_package_plan_error(error);
}

}  // namespace velmorant
