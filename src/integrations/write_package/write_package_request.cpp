/*
 * Non-template entry points that read a WritePackageRequest and write a FinalDocumentReference
 * through the generic JSON record codec, driven by the descriptions in the header.
 */
#include "integrations/write_package/write_package_request.hpp"

namespace velmorant {

std::expected<WritePackageRequest, std::string> deserialize_write_package_request(const JsonValue& value) {
  return read_json<WritePackageRequest>(value);
}

void serialize_final_document_reference(JsonWriter& writer, const FinalDocumentReference& reference) {
  write_json(writer, reference);
}

}  // namespace velmorant
