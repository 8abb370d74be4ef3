#include "integrations/metadata/schema_hash.hpp"

#include "support/digest.hpp"
#include "support/json_write.hpp"

namespace velmorant {

std::string schema_hash_input(const std::vector<MetadataObject>& objects) {
  // Written through the same codec as the snapshot's own `objects`, so the bytes cannot differ.
  std::string text;
  JsonWriter writer(text);
  writer.begin_object();
  writer.key("objects");
  write_json(writer, objects);
  writer.end_object();
  return text;
}

std::string schema_hash(const std::vector<MetadataObject>& objects) {
  return hex_digest(sha256(schema_hash_input(objects)));
}

std::string snapshot_id_for(std::string_view schema_hash) {
  return "metadata-" + std::string(schema_hash.substr(0, 16));
}

}  // namespace velmorant
