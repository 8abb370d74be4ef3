#pragma once

#include <expected>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "integrations/metadata/metadata_build_failure.hpp"
#include "integrations/metadata/xml_pull_reader.hpp"

namespace velmorant {

struct EdmxProperty {
  std::string name;
  std::string type_name;
  bool nullable = true;

  bool operator==(const EdmxProperty&) const = default;
};

struct EdmxNavigationProperty {
  std::string name;
  std::string type_name;

  bool operator==(const EdmxNavigationProperty&) const = default;
};

struct EdmxEntityType {
  std::string name;
  std::vector<EdmxProperty> properties;
  std::vector<EdmxNavigationProperty> navigation_properties;
  std::set<std::string> keys;  // ascending byte order, each name once

  bool operator==(const EdmxEntityType&) const = default;
};

// Entity type name (the set's "EntityType" after its last ".") to the name of the entity set publishing it.
using EntitySetMap = std::map<std::string, std::string>;

struct EdmxEntityModel {
  std::vector<EdmxEntityType> entity_types;  // in the order in which they were finished
  EntitySetMap entity_sets;
};

// One forward pass over the document; the first reader or attribute fault ends it with an xml_parse failure.
std::expected<EdmxEntityModel, MetadataBuildFailure> read_entity_model(std::string_view document_text);

std::expected<std::optional<EdmxProperty>, MetadataBuildFailure> read_property(const XmlTag& tag);
std::expected<std::optional<EdmxNavigationProperty>, MetadataBuildFailure> read_navigation_property(
    const XmlTag& tag);
std::expected<void, MetadataBuildFailure> read_entity_set(const XmlTag& tag, EntitySetMap& entity_sets);

// Trims, then unwraps "Collection(...)" as often as it encloses the whole text.
std::string normalize_type_name(std::string_view text);

// False only for "false" in any ASCII case, without blanks around it.
bool parse_nullable(std::string_view text);

}  // namespace velmorant
