#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "integrations/write_package/output_mapping.hpp"
#include "integrations/write_package/write_package_request.hpp"
#include "integrations/write_package/write_plan.hpp"
#include "support/digest.hpp"

namespace velmorant {

inline constexpr std::size_t kFileNamePartMaxLength = 96;
inline constexpr std::string_view kWritePlanIdPrefix = "write-plan-";

ODataRequestArtifact build_odata_request_artifact(const WritePackageRequest& request,
                                                  const OutputFieldMap& outputs);
LocalJsonExportArtifact build_local_json_export_artifact(const WritePackageRequest& request,
                                                         const OutputFieldMap& outputs);

// The references of the export package: by fieldName then name (stable), the first of each fieldName kept.
std::vector<FinalDocumentReference> sorted_package_references(std::vector<FinalDocumentReference> references);

// The hex SHA-256 of the artifact's compact text, exactly the bytes of the reply's `artifact`.
std::string hash_artifact(const WritePackageArtifact& artifact);

// "write-plan-" and the first 16 characters of the artifact hash.
std::string write_plan_id(std::string_view artifact_hash);

// "{draftId}.{resourceName}.json", each part sanitised.
std::string export_file_name(std::string_view draft_id, std::string_view resource_name);

// One ASCII character per input character, at most 96.
std::string sanitize_file_name_part(std::string_view text);

// Appends each ASCII letter, digit, "-", "." and "_" as itself and "_" for any other character.
void replace_unsafe_file_chars(std::string_view text, std::string& out);

std::string to_lower_hex(const Sha256Digest& digest);

}  // namespace velmorant
