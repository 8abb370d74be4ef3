#include "integrations/metadata/entity_classification.hpp"

#include <algorithm>
#include <array>
#include <cstring>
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

constexpr std::string_view kWarningHead = "Entity type ";
constexpr std::string_view kWarningTail =
    " is not referenced by an EntitySet; included as a classifiable 1C object.";

// Most member lists are short: those sort in place without the buffer that std::stable_sort asks for.
template <class T, class Less>
void stable_sort_in_place(std::span<T> items, Less less) {
  constexpr std::size_t kSmall = 32;
  if (items.size() > kSmall) {
    std::stable_sort(items.begin(), items.end(), less);
    return;
  }
  for (std::size_t i = 1; i < items.size(); ++i) {
    T moving = items[i];
    std::size_t j = i;
    for (; j > 0 && less(moving, items[j - 1]); --j) items[j] = items[j - 1];
    items[j] = moving;
  }
}

// Sorts a type's members by name and keeps the first of each name; gives the new end of the range.
template <class T>
std::uint32_t sort_by_name_keeping_first(const EdmxEntityModel& model, std::span<T> items, EdmxRange range) {
  auto name_less = [&model](const T& a, const T& b) { return model.text(a.name) < model.text(b.name); };
  stable_sort_in_place(items, name_less);
  auto last = std::unique(items.begin(), items.end(), [&model](const T& a, const T& b) {
    return model.text(a.name) == model.text(b.name);
  });
  return range.begin + static_cast<std::uint32_t>(last - items.begin());
}

// Byte order of x1 + x2 against y1 + y2, without joining either.
int compare_joined(std::string_view x1, std::string_view x2, std::string_view y1, std::string_view y2) {
  auto at = [](std::string_view first, std::string_view second, std::size_t i) {
    return static_cast<unsigned char>(i < first.size() ? first[i] : second[i - first.size()]);
  };
  const std::size_t x_size = x1.size() + x2.size();
  const std::size_t y_size = y1.size() + y2.size();
  for (std::size_t i = 0; i < std::min(x_size, y_size); ++i) {
    const unsigned char x = at(x1, x2, i);
    const unsigned char y = at(y1, y2, i);
    if (x != y) return x < y ? -1 : 1;
  }
  return x_size < y_size ? -1 : (x_size > y_size ? 1 : 0);
}

// Byte order of two warnings from their names alone: the texts differ only in the name between a fixed
// head and tail.
bool less_with_tail(std::string_view a, std::string_view b, std::string_view tail) {
  const std::size_t common = std::min(a.size(), b.size());
  if (int order = a.substr(0, common).compare(b.substr(0, common)); order != 0) return order < 0;
  return compare_joined(a.substr(common), tail, b.substr(common), tail) < 0;
}

void mark_fields(EdmxEntityModel& model, const EdmxEntityType& type) {
  const std::span<const EdmxText> keys = model.keys_of(type);
  for (EdmxProperty& property : model.properties_of(type)) {
    const std::string_view name = model.text(property.name);
    auto key = std::lower_bound(
        keys.begin(), keys.end(), name,
        [&model](EdmxText key, std::string_view wanted) { return model.text(key) < wanted; });
    property.is_key = key != keys.end() && model.text(*key) == name;
    property.is_reference = is_reference_field(name, model.text(property.type_name), property.is_key);
  }
}

}  // namespace

std::optional<ObjectKind> object_kind_from_prefix(std::string_view text) {
  for (const KindPrefix& entry : kKindPrefixes) {
    if (text.starts_with(entry.prefix)) return entry.kind;
  }
  return std::nullopt;
}

bool is_reference_field(std::string_view name, std::string_view type_name, bool is_key) {
  return is_key || name.ends_with("_Key") || type_name.find("Ref.") != std::string_view::npos;
}

std::string_view object_short_name(std::string_view resource_name) {
  std::size_t underscore = resource_name.find('_');
  return underscore == std::string_view::npos ? resource_name : resource_name.substr(underscore + 1);
}

std::string unpublished_warning(std::string_view entity_type_name) {
  std::string warning;
  warning.reserve(kWarningHead.size() + entity_type_name.size() + kWarningTail.size());
  warning.append(kWarningHead).append(entity_type_name).append(kWarningTail);
  return warning;
}

std::optional<ClassifiedObject> classify_entity_type(EdmxEntityModel& model, std::uint32_t entity_type,
                                                     std::vector<std::uint32_t>& unpublished) {
  EdmxEntityType& type = model.entity_types[entity_type];
  const std::string_view type_name = model.text(type.name);
  const std::optional<EdmxText> set = model.entity_sets.find(type_name);
  const EdmxText resource_name = set ? *set : type.name;

  std::optional<ObjectKind> kind = object_kind_from_prefix(model.text(resource_name));
  if (!kind) kind = object_kind_from_prefix(type_name);
  if (!kind && set) kind = ObjectKind::unknown;
  if (!kind) return std::nullopt;
  if (!set) unpublished.push_back(entity_type);

  mark_fields(model, type);
  type.properties.end = sort_by_name_keeping_first(model, model.properties_of(type), type.properties);
  type.navigation_properties.end =
      sort_by_name_keeping_first(model, model.navigation_properties_of(type), type.navigation_properties);
  return ClassifiedObject{entity_type, *kind, resource_name};
}

void sort_classified_objects(const EdmxEntityModel& model, std::vector<ClassifiedObject>& objects) {
  std::stable_sort(objects.begin(), objects.end(),
                   [&model](const ClassifiedObject& a, const ClassifiedObject& b) {
                     if (a.kind != b.kind) return compare_object_kinds(a.kind, b.kind) < 0;
                     return model.text(a.resource_name) < model.text(b.resource_name);
                   });
}

ClassifiedModel classify_entity_types(EdmxEntityModel& model) {
  ClassifiedModel classified;
  classified.objects.reserve(model.entity_types.size());
  for (std::uint32_t i = 0; i < model.entity_types.size(); ++i) {
    if (auto object = classify_entity_type(model, i, classified.unpublished))
      classified.objects.push_back(*object);
  }
  sort_classified_objects(model, classified.objects);

  std::vector<std::uint32_t>& unpublished = classified.unpublished;
  auto name_of = [&model](std::uint32_t type) { return model.text(model.entity_types[type].name); };
  std::stable_sort(unpublished.begin(), unpublished.end(), [&](std::uint32_t a, std::uint32_t b) {
    return less_with_tail(name_of(a), name_of(b), kWarningTail);
  });
  unpublished.erase(std::unique(unpublished.begin(), unpublished.end(),
                                [&](std::uint32_t a, std::uint32_t b) { return name_of(a) == name_of(b); }),
                    unpublished.end());
  return classified;
}

MetadataObject to_metadata_object(const EdmxEntityModel& model, const ClassifiedObject& object) {
  const EdmxEntityType& type = model.entity_types[object.entity_type];
  auto text = [&model](EdmxText t) { return std::string(model.text(t)); };
  MetadataObject record;
  record.resource_name = text(object.resource_name);
  record.name = std::string(object_short_name(record.resource_name));
  record.object_kind = object.kind;
  for (const EdmxProperty& property : model.properties_of(type)) {
    record.fields.push_back({.name = text(property.name),
                             .type_name = text(property.type_name),
                             .nullable = property.nullable,
                             .is_key = property.is_key,
                             .is_reference = property.is_reference});
  }
  for (EdmxText key : model.keys_of(type)) record.keys.push_back(text(key));
  for (const EdmxNavigationProperty& navigation : model.navigation_properties_of(type)) {
    record.references.push_back({text(navigation.name), text(navigation.type_name)});
  }
  return record;
}

std::vector<std::string> warnings_of(const EdmxEntityModel& model, const ClassifiedModel& classified) {
  std::vector<std::string> warnings;
  warnings.reserve(classified.unpublished.size());
  for (std::uint32_t type : classified.unpublished) {
    warnings.push_back(unpublished_warning(model.text(model.entity_types[type].name)));
  }
  return warnings;
}

}  // namespace velmorant
