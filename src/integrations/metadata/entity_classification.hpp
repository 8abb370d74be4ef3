#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "integrations/metadata/edmx_reader.hpp"
#include "integrations/metadata/metadata_snapshot.hpp"

namespace velmorant {

// The 1C object class named by a text's leading prefix ("Catalog_", "Document_", ...); never unknown.
std::optional<ObjectKind> object_kind_from_prefix(std::string_view text);

// `keys` in ascending byte order, as an object holds them.
MetadataField classify_property(EdmxProperty property, const std::vector<std::string>& keys);

// The object that an entity type stands for, or none when it is neither published nor prefixed. An
// unpublished prefixed type adds its warning.
std::optional<MetadataObject> classify_entity_type(EdmxEntityType entity_type,
                                                   const EntitySetMap& entity_sets,
                                                   std::vector<std::string>& warnings);

// Stable: objects equal in kind and resource name keep their document order.
void sort_metadata_objects(std::vector<MetadataObject>& objects);

}  // namespace velmorant
