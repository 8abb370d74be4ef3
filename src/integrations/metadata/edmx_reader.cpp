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

void add_key(std::vector<std::string>& keys, std::string name) {
  auto at = std::lower_bound(keys.begin(), keys.end(), name);
  if (at == keys.end() || *at != name) keys.insert(at, std::move(name));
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

  std::optional<EdmxEntityType> current_;
  bool in_key_ = false;
  EdmxEntityModel model_;
};

std::expected<void, MetadataBuildFailure> EntityModelPass::on_start(const XmlTag& tag) {
  std::string_view local = xml_local_name(tag.name);
  if (local == "EntityType") {
    auto name = attribute(tag, "Name");
    if (!name) return std::unexpected(std::move(name.error()));
    // A named entity type inside another replaces it; the outer one leaves no trace.
    if (*name) current_ = EdmxEntityType{std::move(**name), {}, {}, {}};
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
    if (current_) {
      model_.entity_types.push_back(std::move(*current_));
      current_.reset();
    }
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
    if (*property && current_) current_->properties.push_back(std::move(**property));
    return {};
  }
  if (local_name == "NavigationProperty") {
    auto navigation = read_navigation_property(tag);
    if (!navigation) return std::unexpected(std::move(navigation.error()));
    if (*navigation && current_) current_->navigation_properties.push_back(std::move(**navigation));
    return {};
  }
  if (local_name == "EntitySet") return read_entity_set(tag, model_.entity_sets);
  return {};
}

std::expected<void, MetadataBuildFailure> EntityModelPass::on_property_ref(const XmlTag& tag) {
  if (!in_key_) return {};
  auto name = attribute(tag, "Name");
  if (!name) return std::unexpected(std::move(name.error()));
  if (*name && current_) add_key(current_->keys, std::move(**name));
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

std::expected<std::optional<EdmxProperty>, MetadataBuildFailure> read_property(const XmlTag& tag) {
  auto name = attribute(tag, "Name");
  if (!name) return std::unexpected(std::move(name.error()));
  if (!*name) return std::nullopt;
  auto type = attribute(tag, "Type");
  if (!type) return std::unexpected(std::move(type.error()));
  if (!*type) return std::nullopt;
  auto nullable = attribute(tag, "Nullable");
  if (!nullable) return std::unexpected(std::move(nullable.error()));
  return EdmxProperty{std::move(**name), normalize_type_name(**type),
                      !*nullable || parse_nullable(**nullable)};
}

std::expected<std::optional<EdmxNavigationProperty>, MetadataBuildFailure> read_navigation_property(
    const XmlTag& tag) {
  auto name = attribute(tag, "Name");
  if (!name) return std::unexpected(std::move(name.error()));
  if (!*name) return std::nullopt;
  auto type = attribute(tag, "Type");
  if (!type) return std::unexpected(std::move(type.error()));
  if (!*type) return std::nullopt;
  return EdmxNavigationProperty{std::move(**name), normalize_type_name(**type)};
}

std::expected<void, MetadataBuildFailure> read_entity_set(const XmlTag& tag, EntitySetMap& entity_sets) {
  auto name = attribute(tag, "Name");
  if (!name) return std::unexpected(std::move(name.error()));
  if (!*name) return {};
  auto type = attribute(tag, "EntityType");
  if (!type) return std::unexpected(std::move(type.error()));
  if (!*type) return {};
  std::string_view qualified = **type;
  std::size_t dot = qualified.rfind('.');
  std::string key(dot == std::string_view::npos ? qualified : qualified.substr(dot + 1));
  entity_sets.insert_or_assign(std::move(key), std::move(**name));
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
  return !(text.size() == 5 && ascii_lowercase(text) == "false");
}

}  // namespace velmorant
