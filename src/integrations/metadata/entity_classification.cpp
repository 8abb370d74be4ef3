#include "integrations/metadata/entity_classification.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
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

// A stable sort that works out the order on positions and then moves each item once: fields and objects
// are large to move and cheap to compare.
template <class T, class Less>
void stable_sort_by_positions(std::vector<T>& items, Less less) {
  if (items.size() < 2) return;
  // Small lists sort their positions on the stack with an insertion sort, which is stable and needs no
  // buffer; most entity types are small.
  constexpr std::size_t kSmall = 32;
  std::array<std::uint32_t, kSmall> small_order;
  std::vector<std::uint32_t> large_order;
  std::span<std::uint32_t> order;
  if (items.size() <= kSmall) {
    order = std::span(small_order.data(), items.size());
  } else {
    large_order.resize(items.size());
    order = large_order;
  }
  for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  auto by_item = [&](std::uint32_t a, std::uint32_t b) { return less(items[a], items[b]); };
  if (items.size() <= kSmall) {
    for (std::size_t i = 1; i < order.size(); ++i) {
      std::uint32_t moving = order[i];
      std::size_t j = i;
      for (; j > 0 && by_item(moving, order[j - 1]); --j) order[j] = order[j - 1];
      order[j] = moving;
    }
  } else {
    std::stable_sort(order.begin(), order.end(), by_item);
  }
  // Apply the order in place, one cycle of the permutation at a time: slot i takes item order[i].
  for (std::size_t start = 0; start < order.size(); ++start) {
    if (order[start] == start) continue;
    T held = std::move(items[start]);
    std::size_t slot = start;
    while (order[slot] != start) {
      std::size_t from = order[slot];
      items[slot] = std::move(items[from]);
      order[slot] = static_cast<std::uint32_t>(slot);
      slot = from;
    }
    items[slot] = std::move(held);
    order[slot] = static_cast<std::uint32_t>(slot);
  }
}

// Stable sort by name, then only the first of each run of equal names stays.
template <class T>
void sort_by_name_keeping_first(std::vector<T>& items) {
  stable_sort_by_positions(items, [](const T& a, const T& b) { return a.name < b.name; });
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

  std::vector<std::string> keys;
  keys.reserve(entity_type.keys.size());
  while (!entity_type.keys.empty())
    keys.push_back(std::move(entity_type.keys.extract(entity_type.keys.begin()).value()));

  MetadataObject object;
  object.name = short_name(resource_name);
  object.resource_name = std::move(resource_name);
  object.object_kind = *kind;
  object.fields.reserve(entity_type.properties.size());
  for (EdmxProperty& property : entity_type.properties) {
    object.fields.push_back(classify_property(std::move(property), keys));
  }
  sort_by_name_keeping_first(object.fields);
  object.keys = std::move(keys);
  object.references.reserve(entity_type.navigation_properties.size());
  for (EdmxNavigationProperty& navigation : entity_type.navigation_properties) {
    object.references.push_back({std::move(navigation.name), std::move(navigation.type_name)});
  }
  sort_by_name_keeping_first(object.references);
  return object;
}

void sort_metadata_objects(std::vector<MetadataObject>& objects) {
  stable_sort_by_positions(objects, [](const MetadataObject& a, const MetadataObject& b) {
    if (a.object_kind != b.object_kind) return compare_object_kinds(a.object_kind, b.object_kind) < 0;
    return a.resource_name < b.resource_name;
  });
}

}  // namespace velmorant
