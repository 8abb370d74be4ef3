#include "integrations/metadata/entity_classification.hpp"

#include <algorithm>
#include <array>
#include <utility>

namespace velmorant {
namespace {

struct KindPrefix {
  std::string_view prefix;
  ObjectKind kind;
};

constexpr std::array<KindPrefix, 8> kKindPrefixes{{
    {"InformationRegister_", ObjectKind::information_register},
    {"AccumulationRegister_", ObjectKind::accumulation_register},
    {"AccountingRegister_", ObjectKind::accounting_register},
    {"BusinessProcess_", ObjectKind::business_process},
    {"Catalog_", ObjectKind::catalog},
    {"Document_", ObjectKind::document},
    {"Constant_", ObjectKind::constant},
    {"Task_", ObjectKind::task},
}};

std::string short_name(std::string_view resource_name) {
  std::size_t underscore = resource_name.find('_');
  return std::string(underscore == std::string_view::npos ? resource_name
                                                          : resource_name.substr(underscore + 1));
}

// Stable sort by name, then only the first of each run of equal names stays.
template <class T>
void sort_by_name_keeping_first(std::vector<T>& items) {
  std::stable_sort(items.begin(), items.end(), [](const T& a, const T& b) { return a.name < b.name; });
  auto last =
      std::unique(items.begin(), items.end(), [](const T& a, const T& b) { return a.name == b.name; });
  items.erase(last, items.end());
}

std::string unpublished_warning(std::string_view name) {
  return "Entity type " + std::string(name) +
         " is not referenced by an EntitySet; included as a classifiable 1C object.";
}

}  // namespace

std::optional<ObjectKind> object_kind_from_prefix(std::string_view text) {
  for (const KindPrefix& entry : kKindPrefixes) {
    if (text.starts_with(entry.prefix)) return entry.kind;
  }
  return std::nullopt;
}

MetadataField classify_property(EdmxProperty property, const std::vector<std::string>& keys) {
  bool is_key = std::binary_search(keys.begin(), keys.end(), property.name);
  bool is_reference =
      is_key || property.name.ends_with("_Key") || property.type_name.find("Ref.") != std::string::npos;
  return {std::move(property.name), std::move(property.type_name), property.nullable, is_key, is_reference};
}

std::optional<MetadataObject> classify_entity_type(EdmxEntityType entity_type,
                                                   const EntitySetMap& entity_sets,
                                                   std::vector<std::string>& warnings) {
  auto set = entity_sets.find(entity_type.name);
  bool mapped = set != entity_sets.end();
  std::string resource_name = mapped ? set->second : entity_type.name;

  std::optional<ObjectKind> kind = object_kind_from_prefix(resource_name);
  if (!kind) kind = object_kind_from_prefix(entity_type.name);
  if (!kind && mapped) kind = ObjectKind::unknown;
  if (!kind) return std::nullopt;
  if (!mapped) warnings.push_back(unpublished_warning(entity_type.name));

  MetadataObject object;
  object.name = short_name(resource_name);
  object.resource_name = std::move(resource_name);
  object.object_kind = *kind;
  object.fields.reserve(entity_type.properties.size());
  for (EdmxProperty& property : entity_type.properties) {
    object.fields.push_back(classify_property(std::move(property), entity_type.keys));
  }
  sort_by_name_keeping_first(object.fields);
  object.keys = std::move(entity_type.keys);
  object.references.reserve(entity_type.navigation_properties.size());
  for (EdmxNavigationProperty& navigation : entity_type.navigation_properties) {
    object.references.push_back({std::move(navigation.name), std::move(navigation.type_name)});
  }
  sort_by_name_keeping_first(object.references);
  return object;
}

void sort_metadata_objects(std::vector<MetadataObject>& objects) {
  std::stable_sort(objects.begin(), objects.end(), [](const MetadataObject& a, const MetadataObject& b) {
    if (a.object_kind != b.object_kind) return compare_object_kinds(a.object_kind, b.object_kind) < 0;
    return a.resource_name < b.resource_name;
  });
}

}  // namespace velmorant
