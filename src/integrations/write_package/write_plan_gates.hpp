#pragma once

#include <expected>
#include <string_view>

#include "integrations/write_package/write_package_request.hpp"
#include "integrations/write_package/write_plan_error.hpp"

namespace velmorant {

using GateResult = std::expected<void, WritePackagePlanError>;

GateResult check_payload_version(const WritePackageRequest& request);
GateResult check_approval(const WritePackageRequest& request);
GateResult check_validation(const WritePackageRequest& request);
GateResult check_operation(const WritePackageRequest& request);

// Fails with invalidIdentifier naming `field` when the text is blank; the text itself is not changed.
GateResult require_identifier(std::string_view field, std::string_view text, std::string_view correlation_id);

// The document's six identifiers, in order.
GateResult check_identifiers(const WritePackageRequest& request);

// One OData path segment: no controls, white space, path, query or fragment characters, no "..".
GateResult check_safe_resource_segment(std::string_view field, std::string_view text,
                                       std::string_view correlation_id);

GateResult check_target_resource(const WritePackageRequest& request);

// Field names present and unique, then keys present, unique and naming a field.
GateResult check_metadata_schema(const WritePackageRequest& request);

}  // namespace velmorant
