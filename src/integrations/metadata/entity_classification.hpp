#pragma once

// Which entity types are 1C objects, of which kind and under which name, in the order of the snapshot.
// The classification works on the model in place: each object's fields are its type's properties,
// marked, sorted and cut to the first of each name, so no list is copied.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "integrations/metadata/edmx_reader.hpp"
#include "integrations/metadata/metadata_snapshot.hpp"

namespace velmorant {

// The 1C object class named by a text's leading prefix ("Catalog_", "Document_", ...); never unknown.
std::optional<ObjectKind> object_kind_from_prefix(std::string_view text);

// Whether a field refers to another object: every key does, and so does a name ending in "_Key" or a
// type name holding "Ref.".
bool is_reference_field(std::string_view name, std::string_view type_name, bool is_key);

// The part of a resource name after its first "_", or all of it.
std::string_view object_short_name(std::string_view resource_name);

// The warning of an entity type that no entity set publishes: its name between this head and tail.
inline constexpr std::string_view kUnpublishedWarningHead = "Entity type ";
inline constexpr std::string_view kUnpublishedWarningTail =
    " is not referenced by an EntitySet; included as a classifiable 1C object.";
std::string unpublished_warning(std::string_view entity_type_name);

// One object of the snapshot; its texts and member lists are its entity type's in the model.
struct ClassifiedObject {
  std::uint32_t entity_type = 0;  // position in the model's entity types
  ObjectKind kind = ObjectKind::unknown;
  EdmxText resource_name;
  std::uint64_t order_key = 0;  // what the sort compares first, after the kind
};

// An entity type whose warning the snapshot carries.
struct UnpublishedType {
  std::uint32_t entity_type = 0;
  std::uint64_t order_key = 0;  // what the sort compares first
};

struct ClassifiedModel {
  std::vector<ClassifiedObject> objects;     // in snapshot order: by kind, then resource name, stably
  std::vector<UnpublishedType> unpublished;  // in the warnings' byte order, each text once
};

// The object that one entity type stands for, or none when it is neither published nor prefixed. Its
// properties become its fields, sorted by name with the first of each name kept, and so do its
// navigation properties; an unpublished prefixed type is added to `unpublished`.
std::optional<ClassifiedObject> classify_entity_type(EdmxEntityModel& model, std::uint32_t entity_type,
                                                     std::vector<UnpublishedType>& unpublished);

// Every finished entity type in document order, then the objects and warnings in snapshot order.
ClassifiedModel classify_entity_types(EdmxEntityModel& model);

// Stable: objects equal in kind and resource name keep their document order.
void sort_classified_objects(const EdmxEntityModel& model, std::vector<ClassifiedObject>& objects);

// The records of the snapshot, copied out of the model.
MetadataObject to_metadata_object(const EdmxEntityModel& model, const ClassifiedObject& object);
std::vector<std::string> warnings_of(const EdmxEntityModel& model, const ClassifiedModel& classified);

}  // namespace velmorant
