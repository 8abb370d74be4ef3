/*
 * Declares the planner's error model. WritePackagePlanError is a variant with one case per public
 * WritePlanErrorCode: a rule error, a field error, the metadata mismatch error or an internal
 * error. Each case's RecordDescription writes it as an object tagged by "code". PlanFailure is the
 * finer reason the planner raises, and plan_error maps it to a case through the catalogue. Three
 * orders must agree: the code enumeration, its wire names and the variant's cases.
 */
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>

#include "support/json_record.hpp"

namespace velmorant {

// Declaration order is also the order of the cases in WritePackagePlanError.
enum class WritePlanErrorCode {
  invalid_payload_version,
  approval_required,
  validation_required,
  invalid_identifier,
  unsupported_operation,
  metadata_mismatch,
  unknown_field,
  missing_required_field,
  secret_material_rejected,
  duplicate_field,
  internal,
};

template <>
struct EnumDescription<WritePlanErrorCode> {
  // camelCase, unlike the kebab-case request enums; entry i must name enumerator i.
  static constexpr std::array<std::string_view, 11> wire_names{"invalidPayloadVersion",
                                                               "approvalRequired",
                                                               "validationRequired",
                                                               "invalidIdentifier",
                                                               "unsupportedOperation",
                                                               "metadataMismatch",
                                                               "unknownField",
                                                               "missingRequiredField",
                                                               "secretMaterialRejected",
                                                               "duplicateField",
                                                               "internal"};
};

// A rule the request broke, without a field.
template <WritePlanErrorCode Code>
struct PlanRuleError {
  std::string message;
  // plan_error always builds it as false.
  bool retryable = false;
  std::string remediation;
  // Absent when the document's id was blank or the failure was secret material.
  std::optional<std::string> correlation_id;
};

// A rule the request broke, naming the offending identifier, field or key.
template <WritePlanErrorCode Code>
struct PlanFieldError {
  std::string message;
  bool retryable = false;
  std::string remediation;
  // Taken from plan_error's field argument; a required key, so it is written even when empty.
  std::string field;
  std::optional<std::string> correlation_id;
};

// Its field is declared optional, although the planner always sets it.
struct PlanMetadataMismatchError {
  std::string message;
  bool retryable = false;
  std::string remediation;
  std::optional<std::string> field;
  std::optional<std::string> correlation_id;
};

// Written with only a reason, so clients see a different shape under code "internal": no message,
// remediation or correlation id.
struct PlanInternalError {
  std::string reason;
};

template <WritePlanErrorCode Code>
struct RecordDescription<PlanRuleError<Code>> {
  static constexpr std::string_view name = "WritePackagePlanError";
  static constexpr std::string_view tag_key = "code";
  // Looked up at compile time from the code's wire name, so PlanRuleError<approval_required>
  // writes "code": "approvalRequired".
  static constexpr std::string_view tag =
      EnumDescription<WritePlanErrorCode>::wire_names[static_cast<int>(Code)];
  static constexpr auto fields = std::tuple{required("message", &PlanRuleError<Code>::message),
                                            required("retryable", &PlanRuleError<Code>::retryable),
                                            required("remediation", &PlanRuleError<Code>::remediation),
                                            optional("correlation_id", &PlanRuleError<Code>::correlation_id)};
};

template <WritePlanErrorCode Code>
struct RecordDescription<PlanFieldError<Code>> {
  static constexpr std::string_view name = "WritePackagePlanError";
  static constexpr std::string_view tag_key = "code";
  static constexpr std::string_view tag =
      EnumDescription<WritePlanErrorCode>::wire_names[static_cast<int>(Code)];
  static constexpr auto fields =
      std::tuple{required("message", &PlanFieldError<Code>::message),
                 required("retryable", &PlanFieldError<Code>::retryable),
                 required("remediation", &PlanFieldError<Code>::remediation),
                 required("field", &PlanFieldError<Code>::field),
                 optional("correlation_id", &PlanFieldError<Code>::correlation_id)};
};

template <>
struct RecordDescription<PlanMetadataMismatchError> {
  static constexpr std::string_view name = "WritePackagePlanError";
  static constexpr std::string_view tag_key = "code";
  // Spelled out rather than looked up, so it must stay equal to the metadata_mismatch wire name.
  static constexpr std::string_view tag = "metadataMismatch";
  static constexpr auto fields =
      std::tuple{required("message", &PlanMetadataMismatchError::message),
                 required("retryable", &PlanMetadataMismatchError::retryable),
                 required("remediation", &PlanMetadataMismatchError::remediation),
                 optional("field", &PlanMetadataMismatchError::field),
                 optional("correlation_id", &PlanMetadataMismatchError::correlation_id)};
};

template <>
struct RecordDescription<PlanInternalError> {
  static constexpr std::string_view name = "WritePackagePlanError";
  static constexpr std::string_view tag_key = "code";
  // Must match the last wire name, which is also the last variant case.
  static constexpr std::string_view tag = "internal";
  static constexpr auto fields = std::tuple{required("reason", &PlanInternalError::reason)};
};

using WritePackagePlanError =
    std::variant<PlanRuleError<WritePlanErrorCode::invalid_payload_version>,
                 PlanRuleError<WritePlanErrorCode::approval_required>,
                 PlanRuleError<WritePlanErrorCode::validation_required>,
                 PlanFieldError<WritePlanErrorCode::invalid_identifier>,
                 PlanRuleError<WritePlanErrorCode::unsupported_operation>, PlanMetadataMismatchError,
                 PlanFieldError<WritePlanErrorCode::unknown_field>,
                 PlanFieldError<WritePlanErrorCode::missing_required_field>,
                 PlanRuleError<WritePlanErrorCode::secret_material_rejected>,
                 PlanFieldError<WritePlanErrorCode::duplicate_field>, PlanInternalError>;

// Every way the planner refuses a request; each has one code, message and remediation in the catalogue.
enum class PlanFailure {
  // This order sets the catalogue rows: a new failure needs its row at the same index in
  // write_plan_error.cpp, or the static_assert there fails.
  secret_material,
  payload_version,
  approval,
  validation,
  operation,
  blank_identifier,
  unsafe_resource_segment,
  resource_mismatch,
  duplicate_metadata_field,
  duplicate_key,
  key_not_a_field,
  unknown_document_field,
  unknown_reference_field,
  reference_field_not_reference,
  blank_reference_target_key,
  duplicate_output_field,
  missing_required_field,
  null_required_field,
};

// Reads the code from the variant's active index alone.
WritePlanErrorCode plan_error_code(const WritePackagePlanError& error);

// The error of a failure with its catalogue texts. `field` is used only by the codes that carry one;
// `correlation_id` is the document's, trimmed here (and dropped for secret material).
WritePackagePlanError plan_error(PlanFailure failure, std::string_view field,
                                 std::string_view correlation_id);

// The `internal` error for a failed artifact writer.
WritePackagePlanError artifact_serialization_failed(std::string_view description);

// The rejection value: an object whose keys are in byte order.
JsonValue serialize_write_package_plan_error(const WritePackagePlanError& error);
// Gives the same result as serialize_write_package_plan_error, but takes the error by value.
JsonValue plan_error_to_command_error(WritePackagePlanError error);

}  // namespace velmorant
