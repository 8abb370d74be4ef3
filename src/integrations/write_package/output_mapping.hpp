#pragma once

#include <expected>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "integrations/write_package/write_package_request.hpp"
#include "integrations/write_package/write_plan_error.hpp"

namespace velmorant {

// Metadata fields by name, byte order; built once the schema gate has made the names unique.
using MetadataFieldIndex = std::map<std::string, WritePackageMetadataField, std::less<>>;

// The named values a draft write would send; document fields and references share its names.
using OutputFieldMap = std::map<std::string, JsonValue>;

MetadataFieldIndex build_metadata_field_index(const WritePackageMetadataObject& metadata);

// Document fields first, then references, each in list order.
std::expected<OutputFieldMap, WritePackagePlanError> map_document_outputs(const WritePackageRequest& request,
                                                                          const MetadataFieldIndex& index);

JsonValue copy_field_value(const JsonValue& value);

std::expected<void, WritePackagePlanError> insert_output_field(OutputFieldMap& outputs, std::string_view name,
                                                               JsonValue value,
                                                               std::string_view correlation_id);

// Every non-nullable, non-key metadata field needs a non-null entry; walked in name order.
std::expected<void, WritePackagePlanError> check_required_fields(const MetadataFieldIndex& index,
                                                                 const OutputFieldMap& outputs,
                                                                 std::string_view correlation_id);

}  // namespace velmorant
