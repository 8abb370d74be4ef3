/*
 * Thin wrappers that hand the snapshot records to the JSON codec: wire names back to kinds,
 * snapshots and object lists to text, and a value tree back to a snapshot.
 */
#include "integrations/metadata/metadata_snapshot.hpp"

namespace velmorant {

std::optional<ObjectKind> object_kind_from_wire_name(std::string_view name) {
  return JsonCodec<ObjectKind>::find(name);
}

std::string write_metadata_snapshot(const MetadataSnapshot& snapshot) {
  return to_json_text(snapshot);
}

std::string write_metadata_objects(const std::vector<MetadataObject>& objects) {
  return to_json_text(objects);
}

std::expected<MetadataSnapshot, std::string> read_metadata_snapshot(const JsonValue& value) {
  return read_json<MetadataSnapshot>(value);
}

}  // namespace velmorant
