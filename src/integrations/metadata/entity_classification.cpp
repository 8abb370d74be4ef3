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

// Byte order of x1 + x2 against y1 + y2, without joining either: x1 and y1 are compared whole as far as
// both reach, the rest byte by byte.
int compare_joined(std::string_view x1, std::string_view x2, std::string_view y1, std::string_view y2) {
  const std::size_t common = std::min(x1.size(), y1.size());
  if (int order = x1.substr(0, common).compare(y1.substr(0, common)); order != 0) return order;
  x1.remove_prefix(common);
  y1.remove_prefix(common);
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

// Eight bytes of `text` + `tail` from `from` on, big-endian, zero past the end. Keys in this order agree
// with the joined texts' byte order wherever they differ, since a joined text that ends early is padded
// with the smallest byte. Most comparisons of a sort end at the keys: names of one kind share long
// prefixes ("Catalog_Item"), which the keys skip and a byte compare would spend its time on.
std::uint64_t order_key(std::string_view text, std::size_t from, std::string_view tail) {
  std::uint64_t key = 0;
  std::size_t at = from;
  for (int i = 0; i < 8; ++i, ++at) {
    unsigned char byte = 0;
    if (at < text.size()) {
      byte = static_cast<unsigned char>(text[at]);
    } else if (at - text.size() < tail.size()) {
      byte = static_cast<unsigned char>(tail[at - text.size()]);
    }
    key = (key << 8) | byte;
  }
  return key;
}

std::size_t common_prefix(std::string_view a, std::string_view b) {
  const std::size_t most = std::min(a.size(), b.size());
  std::size_t at = 0;
  while (at < most && a[at] == b[at]) ++at;
  return at;
}

// One stable counting pass over the items by one byte of what `byte_of` gives; none when all share it.
template <class T, class ByteOf>
void counting_pass(std::vector<T>& items, std::vector<T>& buffer, ByteOf byte_of) {
  std::array<std::size_t, 257> starts{};
  for (const T& item : items) ++starts[byte_of(item) + 1];
  if (std::find(starts.begin() + 1, starts.end(), items.size()) != starts.end()) return;
  for (std::size_t i = 1; i < starts.size(); ++i) starts[i] += starts[i - 1];
  for (const T& item : items) buffer[starts[byte_of(item)]++] = item;
  items.swap(buffer);
}

// Sorts by group, then by text joined with `tail`, keeping the items' order among equals. Each item's key
// is taken past the prefix that all texts of its group share, and the items are sorted by group and key
// a byte at a time (stable passes, no comparison); only items of equal keys are compared as texts.
template <class T, class GroupOf, class TextOf>
void sort_by_text(std::vector<T>& items, GroupOf group_of, TextOf text_of, std::string_view tail) {
  std::vector<std::string_view> first_of_group;
  std::vector<std::size_t> prefix_of_group;
  for (const T& item : items) {
    const std::uint32_t group = group_of(item);
    if (group >= first_of_group.size()) {
      first_of_group.resize(group + 1);
      prefix_of_group.resize(group + 1, std::string_view::npos);
    }
    const std::string_view text = text_of(item);
    if (prefix_of_group[group] == std::string_view::npos) {
      first_of_group[group] = text;
      prefix_of_group[group] = text.size();
    } else {
      prefix_of_group[group] = std::min(prefix_of_group[group], common_prefix(first_of_group[group], text));
    }
  }
  for (T& item : items) item.order_key = order_key(text_of(item), prefix_of_group[group_of(item)], tail);

  std::vector<T> buffer(items.size());
  for (int shift = 0; shift < 64; shift += 8) {
    counting_pass(items, buffer, [shift](const T& item) { return (item.order_key >> shift) & 0xFF; });
  }
  counting_pass(items, buffer, [&group_of](const T& item) { return group_of(item) & 0xFF; });

  auto text_less = [&](const T& a, const T& b) {
    return compare_joined(text_of(a), tail, text_of(b), tail) < 0;
  };
  for (auto run = items.begin(); run != items.end();) {
    auto same_key = [&](const T& item) {
      return item.order_key == run->order_key && group_of(item) == group_of(*run);
    };
    auto run_end = std::find_if_not(run + 1, items.end(), same_key);
    if (run_end - run > 1) std::stable_sort(run, run_end, text_less);
    run = run_end;
  }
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
  // No prefix begins another, and few share a first letter: only those are tried.
  if (text.empty()) return std::nullopt;
  for (const KindPrefix& entry : kKindPrefixes) {
    if (entry.prefix[0] == text[0] && text.starts_with(entry.prefix)) return entry.kind;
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
  warning.reserve(kUnpublishedWarningHead.size() + entity_type_name.size() + kUnpublishedWarningTail.size());
  warning.append(kUnpublishedWarningHead).append(entity_type_name).append(kUnpublishedWarningTail);
  return warning;
}

std::optional<ClassifiedObject> classify_entity_type(EdmxEntityModel& model, std::uint32_t entity_type,
                                                     std::vector<UnpublishedType>& unpublished) {
  EdmxEntityType& type = model.entity_types[entity_type];
  const std::string_view type_name = model.text(type.name);
  const std::optional<EdmxText> set = model.entity_sets.find(type_name);
  const EdmxText resource_name = set ? *set : type.name;

  std::optional<ObjectKind> kind = object_kind_from_prefix(model.text(resource_name));
  if (!kind) kind = object_kind_from_prefix(type_name);
  if (!kind && set) kind = ObjectKind::unknown;
  if (!kind) return std::nullopt;
  if (!set) unpublished.push_back({.entity_type = entity_type});

  mark_fields(model, type);
  if (EdmxMembers* members = model.members_of(type)) {
    members->properties.end =
        sort_by_name_keeping_first(model, model.properties_of(type), members->properties);
    members->navigation_properties.end = sort_by_name_keeping_first(
        model, model.navigation_properties_of(type), members->navigation_properties);
  }
  return ClassifiedObject{.entity_type = entity_type, .kind = *kind, .resource_name = resource_name};
}

void sort_classified_objects(const EdmxEntityModel& model, std::vector<ClassifiedObject>& objects) {
  sort_by_text(
      objects, [](const ClassifiedObject& object) { return static_cast<std::uint32_t>(object.kind); },
      [&model](const ClassifiedObject& object) { return model.text(object.resource_name); }, {});
}

namespace {

// The warnings differ only in the name between a fixed head and tail: they sort by name and tail, and
// each text stays once.
void sort_unpublished(const EdmxEntityModel& model, std::vector<UnpublishedType>& unpublished) {
  auto name_of = [&model](const UnpublishedType& type) {
    return model.text(model.entity_types[type.entity_type].name);
  };
  sort_by_text(
      unpublished, [](const UnpublishedType&) { return 0u; }, name_of, kUnpublishedWarningTail);
  unpublished.erase(std::unique(unpublished.begin(), unpublished.end(),
                                [&](const UnpublishedType& a, const UnpublishedType& b) {
                                  return name_of(a) == name_of(b);
                                }),
                    unpublished.end());
}

}  // namespace

ClassifiedModel classify_entity_types(EdmxEntityModel& model) {
  ClassifiedModel classified;
  classified.objects.reserve(model.entity_types.size());
  classified.unpublished.reserve(model.entity_types.size());
  for (std::uint32_t i = 0; i < model.entity_types.size(); ++i) {
    if (auto object = classify_entity_type(model, i, classified.unpublished))
      classified.objects.push_back(*object);
  }
  sort_classified_objects(model, classified.objects);
  sort_unpublished(model, classified.unpublished);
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
  for (const UnpublishedType& type : classified.unpublished) {
    warnings.push_back(unpublished_warning(model.text(model.entity_types[type.entity_type].name)));
  }
  return warnings;
}

}  // namespace velmorant
