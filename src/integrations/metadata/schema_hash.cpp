#include "integrations/metadata/schema_hash.hpp"

#include "support/digest.hpp"

namespace velmorant {

std::string schema_hash_input(const SchemaHashInput& input) {
  return to_json_text(input);
}

std::string schema_hash(const SchemaHashInput& input) {
  return hex_digest(sha256(schema_hash_input(input)));
}

std::string snapshot_id_for(std::string_view schema_hash) {
  return "metadata-" + std::string(schema_hash.substr(0, 16));
}

}  // namespace velmorant
