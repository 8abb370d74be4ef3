/*
 * Screens a write-package request for text that looks like credentials, using the shared check
 * with the write marker list. is_secret_like_value walks JSON values recursively and treats
 * excessive nesting as a hit. request_holds_secret_material runs the document and metadata texts,
 * field names, keys, field values and reference texts through these checks.
 */
#include "integrations/write_package/secret_screen.hpp"

#include <string>

#include "support/credential_screen.hpp"
#include "support/text.hpp"

namespace velmorant {

bool is_secret_like_text(std::string_view text) {
  return is_credential_like(text, kWriteSecretMarkers);
}

bool is_secret_like_value(const JsonValue& value, std::size_t depth) {
  // Checked before anything is looked at, so the recursion never goes deeper than the limit.
  if (depth >= kSecretScreenDepthLimit) return true;
  if (value.is_string()) return is_secret_like_text(value.get_ref<const std::string&>());
  if (value.is_array()) {
    for (const JsonValue& element : value) {
      if (is_secret_like_value(element, depth + 1)) return true;
    }
    return false;
  }
  if (value.is_object()) {
    for (auto it = value.begin(); it != value.end(); ++it) {
      // Object keys are screened as well as values, so a key such as "password=" is caught even
      // when its value is a number.
      if (is_secret_like_text(it.key()) || is_secret_like_value(it.value(), depth + 1)) return true;
    }
    return false;
  }
  // Numbers, booleans and null always pass.
  return false;
}

bool request_holds_secret_material(const WritePackageRequest& request) {
  const FinalDocumentForWrite& document = request.document;
  const WritePackageMetadataObject& metadata = request.metadata_object;
  for (const std::string* text :
       {&document.draft_id, &document.metadata_snapshot_id, &document.schema_hash, &document.resource_name,
        &document.idempotency_key, &document.correlation_id, &metadata.name, &metadata.resource_name}) {
    if (is_secret_like_text(*text)) return true;
  }
  for (const WritePackageMetadataField& field : metadata.fields) {
    if (is_secret_like_text(field.name) || is_secret_like_text(field.type_name)) return true;
  }
  for (const std::string& key : metadata.keys) {
    if (is_secret_like_text(key)) return true;
  }
  for (const FinalDocumentField& field : document.fields) {
    if (is_secret_like_text(field.name) || is_secret_like_value(field.value, 0)) return true;
  }
  for (const FinalDocumentReference& reference : document.references) {
    if (is_secret_like_text(reference.name) || is_secret_like_text(reference.field_name) ||
        is_secret_like_text(reference.target_key)) {
      return true;
    }
    // The target resource name is optional and is screened only when present.
    if (reference.target_resource_name && is_secret_like_text(*reference.target_resource_name)) return true;
  }
  return false;
}

}  // namespace velmorant
