/*
 * Builds the artifacts of a write package from the mapped output fields. The first is an OData
 * request artifact whose body is the outputs. The second is a local JSON export whose package
 * carries the document's ids and deduplicated references. Each artifact stores the SHA-256
 * lower-hex digest of its own compact JSON text. The plan id is cut from an artifact hash, and the
 * export file name is built from sanitized parts.
 */
#include "integrations/write_package/write_artifacts.hpp"

#include <algorithm>

#include "integrations/write_package/utf8_chars.hpp"
#include "support/text.hpp"

namespace velmorant {
namespace {

constexpr std::string_view kJsonMediaType = "application/json";

bool is_safe_file_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_';
}

std::string digest_of_text(std::string_view text) {
  return to_lower_hex(sha256(text));
}

}  // namespace

std::string to_lower_hex(const Sha256Digest& digest) {
  return hex_digest(digest);
}

ODataRequestArtifact build_odata_request_artifact(const WritePackageRequest& request,
                                                  const OutputFieldMap& outputs) {
  ODataRequestArtifact artifact;
  artifact.body = outputs;
  // The hash is taken after the body is set; changing the body afterwards would leave body_hash
  // stale.
  artifact.body_hash = digest_of_text(to_json_text(artifact.body));
  artifact.relative_path = request.document.resource_name;
  artifact.query.format = "json";
  artifact.headers.accept = std::string(kJsonMediaType);
  artifact.headers.content_type = std::string(kJsonMediaType);
  return artifact;
}

std::vector<FinalDocumentReference> sorted_package_references(
    std::vector<FinalDocumentReference> references) {
  // References are ordered by field name, then by name, in byte order. unique then keeps the first
  // per field name, so of two references on "Owner_Key" named "b" and "a", the one named "a"
  // stays.
  std::stable_sort(references.begin(), references.end(), [](const auto& a, const auto& b) {
    if (a.field_name != b.field_name) return byte_less(a.field_name, b.field_name);
    return byte_less(a.name, b.name);
  });
  auto repeated = std::unique(references.begin(), references.end(), [](const auto& kept, const auto& next) {
    return kept.field_name == next.field_name;
  });
  references.erase(repeated, references.end());
  return references;
}

LocalJsonExportArtifact build_local_json_export_artifact(const WritePackageRequest& request,
                                                         const OutputFieldMap& outputs) {
  const FinalDocumentForWrite& document = request.document;
  LocalJsonExportArtifact artifact;
  WritePackage& package = artifact.package;
  package.format_version = 1;
  package.draft_id = document.draft_id;
  package.metadata_snapshot_id = document.metadata_snapshot_id;
  package.schema_hash = document.schema_hash;
  package.resource_name = document.resource_name;
  package.operation = WriteOperation::create;
  package.fields = outputs;
  package.references = sorted_package_references(document.references);
  package.idempotency_key = document.idempotency_key;
  // Example: draft id "d 1" and resource "Orders" give "d_1.Orders.json".
  artifact.file_name = export_file_name(document.draft_id, document.resource_name);
  // Only the package is hashed; the file name and media type do not feed the hash.
  artifact.package_hash = digest_of_text(to_json_text(package));
  artifact.media_type = std::string(kJsonMediaType);
  return artifact;
}

std::string hash_artifact(const WritePackageArtifact& artifact) {
  return digest_of_text(to_json_text(artifact));
}

std::string write_plan_id(std::string_view artifact_hash) {
  // Keeps the first 16 hex characters after the prefix; a shorter hash is kept whole.
  return std::string(kWritePlanIdPrefix) + std::string(artifact_hash.substr(0, 16));
}

std::string export_file_name(std::string_view draft_id, std::string_view resource_name) {
  return sanitize_file_name_part(draft_id) + "." + sanitize_file_name_part(resource_name) + ".json";
}

void replace_unsafe_file_chars(std::string_view text, std::string& out) {
  while (!text.empty()) {
    std::size_t length = utf8_char_length(text);
    // A multibyte character becomes one "_", not one per byte, so "é" (two bytes) turns into a
    // single "_".
    out.push_back(length == 1 && is_safe_file_char(text.front()) ? text.front() : '_');
    text.remove_prefix(length);
  }
}

std::string sanitize_file_name_part(std::string_view text) {
  std::string out;
  replace_unsafe_file_chars(text, out);
  // The output holds only ASCII, so truncating by bytes never splits a character.
  if (out.size() > kFileNamePartMaxLength) out.resize(kFileNamePartMaxLength);
  return out;
}

}  // namespace velmorant
