#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "integrations/metadata/metadata_snapshot.hpp"

namespace velmorant {

// Exists only to be written: the one member of the hashed text.
struct SchemaHashInput {
  std::vector<MetadataObject> objects;
};

template <>
struct RecordDescription<SchemaHashInput> {
  static constexpr std::string_view name = "SchemaHashInput";
  static constexpr auto fields = std::tuple{required("objects", &SchemaHashInput::objects)};
};

// The compact text {"objects":[...]}: the snapshot text with every member but `objects` removed.
std::string schema_hash_input(const SchemaHashInput& input);

// SHA-256 of the hash input as 64 lower-case hexadecimal characters.
std::string schema_hash(const SchemaHashInput& input);

// "metadata-" and the first 16 characters of the schema hash.
std::string snapshot_id_for(std::string_view schema_hash);

}  // namespace velmorant
