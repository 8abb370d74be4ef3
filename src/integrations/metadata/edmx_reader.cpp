#include "integrations/metadata/edmx_reader.hpp"

#include <algorithm>

#include "support/text.hpp"

namespace velmorant {
namespace {

std::expected<std::optional<std::string>, MetadataBuildFailure> attribute(const XmlTag& tag,
                                                                          std::string_view name) {
  auto value = read_xml_attribute(tag, name);
  if (!value) return std::unexpected(xml_attribute_unreadable_failure());
  return std::move(*value);
}

// The lookups of one tag in one pass; the same outcome as making them one after the other.
template <std::size_t N>
std::expected<std::array<std::optional<std::string_view>, N>, MetadataBuildFailure> raw_attributes(
    const XmlTag& tag, const std::array<std::string_view, N>& names) {
  auto values = read_raw_xml_attributes<N>(tag, names);
  if (!values) return std::unexpected(xml_attribute_unreadable_failure());
  return std::move(*values);
}

bool has_entity(std::string_view raw) {
  return raw.find('&') != std::string_view::npos;
}

// Most type names hold no entity; those are normalised straight from the document text.
std::string normalized_type_of(std::string_view raw) {
  return has_entity(raw) ? normalize_type_name(unescape_xml_attribute(raw)) : normalize_type_name(raw);
}

bool nullable_of(std::string_view raw) {
  return has_entity(raw) ? parse_nullable(unescape_xml_attribute(raw)) : parse_nullable(raw);
}

// The state of one pass; only the event table below changes it.
class EntityModelPass {
 public:
  std::expected<void, MetadataBuildFailure> on_start(const XmlTag& tag);
  std::expected<void, MetadataBuildFailure> on_empty_element(const XmlTag& tag);
  void on_end(const XmlTag& tag);
  EdmxEntityModel finish() && { return std::move(model_); }

 private:
  std::expected<void, MetadataBuildFailure> on_member(std::string_view local_name, const XmlTag& tag);
  std::expected<void, MetadataBuildFailure> on_property_ref(const XmlTag& tag);

  void finish_current();

  std::optional<EdmxEntityType> current_;
  // The current type's members collect here and move into an exact-sized list when it is finished, so
  // the lists do not grow step by step for every type.
  std::vector<EdmxProperty> properties_;
  std::vector<EdmxNavigationProperty> navigation_properties_;
  bool in_key_ = false;
  EdmxEntityModel model_;
};

void EntityModelPass::finish_current() {
  current_->properties.assign(std::make_move_iterator(properties_.begin()),
                              std::make_move_iterator(properties_.end()));
  current_->navigation_properties.assign(std::make_move_iterator(navigation_properties_.begin()),
                                         std::make_move_iterator(navigation_properties_.end()));
  properties_.clear();
  navigation_properties_.clear();
  model_.entity_types.push_back(std::move(*current_));
  current_.reset();
}

std::expected<void, MetadataBuildFailure> EntityModelPass::on_start(const XmlTag& tag) {
  std::string_view local = xml_local_name(tag.name);
  if (local == "EntityType") {
    auto name = attribute(tag, "Name");
    if (!name) return std::unexpected(std::move(name.error()));
    // A named entity type inside another replaces it; the outer one leaves no trace.
    if (*name) {
      current_ = EdmxEntityType{std::move(**name), {}, {}, {}};
      properties_.clear();
      navigation_properties_.clear();
    }
    return {};
  }
  if (local == "Key") {
    if (current_) in_key_ = true;
    return {};
  }
  return on_member(local, tag);
}

std::expected<void, MetadataBuildFailure> EntityModelPass::on_empty_element(const XmlTag& tag) {
  std::string_view local = xml_local_name(tag.name);
  if (local == "EntityType") {
    auto name = attribute(tag, "Name");
    if (!name) return std::unexpected(std::move(name.error()));
    if (*name) model_.entity_types.push_back(EdmxEntityType{std::move(**name), {}, {}, {}});
    return {};
  }
  if (local == "Key") return {};
  return on_member(local, tag);
}

void EntityModelPass::on_end(const XmlTag& tag) {
  std::string_view local = xml_local_name(tag.name);
  if (local == "EntityType") {
    if (current_) finish_current();
  } else if (local == "Key") {
    in_key_ = false;
  }
}

// The elements that a start tag and an empty-element tag treat alike.
std::expected<void, MetadataBuildFailure> EntityModelPass::on_member(std::string_view local_name,
                                                                     const XmlTag& tag) {
  if (local_name == "PropertyRef") return on_property_ref(tag);
  if (local_name == "Property") {
    auto property = read_property(tag);
    if (!property) return std::unexpected(std::move(property.error()));
    if (*property && current_) properties_.push_back(std::move(**property));
    return {};
  }
  if (local_name == "NavigationProperty") {
    auto navigation = read_navigation_property(tag);
    if (!navigation) return std::unexpected(std::move(navigation.error()));
    if (*navigation && current_) navigation_properties_.push_back(std::move(**navigation));
    return {};
  }
  if (local_name == "EntitySet") return read_entity_set(tag, model_.entity_sets);
  return {};
}

std::expected<void, MetadataBuildFailure> EntityModelPass::on_property_ref(const XmlTag& tag) {
  if (!in_key_) return {};
  auto name = attribute(tag, "Name");
  if (!name) return std::unexpected(std::move(name.error()));
  if (*name && current_) current_->keys.insert(std::move(**name));
  return {};
}

}  // namespace

std::expected<EdmxEntityModel, MetadataBuildFailure> read_entity_model(std::string_view document_text) {
  XmlPullReader reader(document_text);
  EntityModelPass pass;
  while (true) {
    auto event = reader.next();
    if (!event) return std::unexpected(xml_not_well_formed_failure());
    std::expected<void, MetadataBuildFailure> handled;
    switch (event->kind) {
      case XmlEventKind::end_of_input:
        return std::move(pass).finish();
      case XmlEventKind::start_tag:
        handled = pass.on_start(event->tag);
        break;
      case XmlEventKind::empty_element_tag:
        handled = pass.on_empty_element(event->tag);
        break;
      case XmlEventKind::end_tag:
        pass.on_end(event->tag);
        break;
      case XmlEventKind::other:
        break;
    }
    if (!handled) return std::unexpected(std::move(handled.error()));
  }
}

// Name, then Type, then Nullable, each lookup made only when the one before found its attribute.
std::expected<std::optional<EdmxProperty>, MetadataBuildFailure> read_property(const XmlTag& tag) {
  auto values = raw_attributes<3>(tag, {"Name", "Type", "Nullable"});
  if (!values) return std::unexpected(std::move(values.error()));
  auto [name, type, nullable] = *values;
  if (!name || !type) return std::nullopt;
  return EdmxProperty{unescape_xml_attribute(*name), normalized_type_of(*type),
                      !nullable || nullable_of(*nullable)};
}

std::expected<std::optional<EdmxNavigationProperty>, MetadataBuildFailure> read_navigation_property(
    const XmlTag& tag) {
  auto values = raw_attributes<2>(tag, {"Name", "Type"});
  if (!values) return std::unexpected(std::move(values.error()));
  auto [name, type] = *values;
  if (!name || !type) return std::nullopt;
  return EdmxNavigationProperty{unescape_xml_attribute(*name), normalized_type_of(*type)};
}

std::expected<void, MetadataBuildFailure> read_entity_set(const XmlTag& tag, EntitySetMap& entity_sets) {
  auto values = raw_attributes<2>(tag, {"Name", "EntityType"});
  if (!values) return std::unexpected(std::move(values.error()));
  auto [name, type] = *values;
  if (!name || !type) return {};
  std::string qualified = unescape_xml_attribute(*type);
  std::size_t dot = qualified.rfind('.');
  std::string key = dot == std::string::npos ? std::move(qualified) : qualified.substr(dot + 1);
  entity_sets.insert_or_assign(std::move(key), unescape_xml_attribute(*name));
  return {};
}

std::string normalize_type_name(std::string_view text) {
  constexpr std::string_view open = "Collection(";
  std::string_view type = trim_unicode_whitespace(text);
  while (type.size() >= 12 && type.starts_with(open) && type.ends_with(')')) {
    type = trim_unicode_whitespace(type.substr(open.size(), type.size() - open.size() - 1));
  }
  return std::string(type);
}

bool parse_nullable(std::string_view text) {
  constexpr std::string_view word = "false";
  if (text.size() != word.size()) return true;
  for (std::size_t i = 0; i < word.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != word[i]) return true;
  }
  return false;
}

}  // namespace velmorant
