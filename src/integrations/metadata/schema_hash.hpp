#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "integrations/metadata/metadata_snapshot.hpp"

namespace velmorant {

// The compact text {"objects":[...]}: the snapshot text with every member but `objects` removed.
std::string schema_hash_input(const std::vector<MetadataObject>& objects);

// SHA-256 of the hash input as 64 lower-case hexadecimal characters.
std::string schema_hash(const std::vector<MetadataObject>& objects);

// "metadata-" and the first 16 characters of the schema hash.
std::string snapshot_id_for(std::string_view schema_hash);

}  // namespace velmorant
