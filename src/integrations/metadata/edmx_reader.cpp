#include "integrations/metadata/edmx_reader.hpp"

#include <algorithm>
#include <cstring>
#include <new>
#include <system_error>
#include <thread>

#include "support/json_write.hpp"
#include "support/keyed_hash.hpp"
#include "support/return_if_error.hpp"
#include "support/text.hpp"

namespace velmorant {
namespace {

// A list that has outgrown the room reserved for it takes the `more` entries joined on in one step to
// its new size, not by doubling past it.
template <class List>
void make_room_for(List& list, std::size_t more) {
  if (list.capacity() < list.size() + more) list.reserve(list.size() + more);
}

}  // namespace

void EntitySetMap::append(const EntitySetMap& later, std::uint32_t stored_moved_by) {
  make_room_for(sets_, later.sets_.size());
  for (Set set : later.sets_) {
    if (set.set_name.stored) set.set_name.offset += stored_moved_by;
    sets_.push_back(set);
  }
}

std::uint32_t EdmxTextStore::add(std::string_view text) {
  if (text.empty()) return 0;
  if (text.size() > kBlockBytes - used_) {
    const std::size_t size = std::max<std::size_t>(kBlockBytes, text.size());
    blocks_.push_back(std::make_unique_for_overwrite<char[]>(size));
    used_ = 0;
  }
  const auto offset = static_cast<std::uint32_t>(((blocks_.size() - 1) << kBlockBits) | used_);
  std::memcpy(blocks_.back().get() + used_, text.data(), text.size());
  // A text of a block's size or more fills its block.
  used_ = text.size() >= kBlockBytes ? kBlockBytes : used_ + static_cast<std::uint32_t>(text.size());
  return offset;
}

std::uint32_t EdmxTextStore::append(EdmxTextStore&& later) {
  const auto moved_by = static_cast<std::uint32_t>(blocks_.size() << kBlockBits);
  if (later.blocks_.empty()) return moved_by;
  make_room_for(blocks_, later.blocks_.size());
  for (auto& block : later.blocks_) blocks_.push_back(std::move(block));
  used_ = later.used_;
  return moved_by;
}

// The key is the process's: names are the publication's choice, and under a hash it could predict they
// could all be made to land in a few slots, each insertion then probing past all the ones before.
std::size_t EntitySetMap::slot_of(std::string_view key) const {
  const std::size_t mask = slots_.size() - 1;
  std::size_t at = keyed_hash(key, hash_key_) & mask;
  ++slots_probed_;
  while (slots_[at] != 0 && sets_[slots_[at] - 1].key != key) {
    at = (at + 1) & mask;
    ++slots_probed_;
  }
  return at;
}

void EntitySetMap::index() {
  std::size_t size = 64;
  while (size < 2 * sets_.size()) size *= 2;
  slots_.assign(size, 0);
  hash_key_ = process_hash_key();
  count_ = 0;
  for (std::size_t i = 0; i < sets_.size(); ++i) {
    std::uint32_t& slot = slots_[slot_of(sets_[i].key)];
    if (slot == 0) ++count_;
    slot = static_cast<std::uint32_t>(i + 1);
  }
}

std::optional<EdmxText> EntitySetMap::find(std::string_view key) const {
  if (count_ == 0) return std::nullopt;
  const std::uint32_t slot = slots_[slot_of(key)];
  if (slot == 0) return std::nullopt;
  return sets_[slot - 1].set_name;
}

std::vector<std::pair<std::string_view, EdmxText>> EntitySetMap::entries_in_key_order() const {
  std::vector<std::pair<std::string_view, EdmxText>> found;
  found.reserve(count_);
  for (std::uint32_t slot : slots_) {
    if (slot != 0) found.emplace_back(sets_[slot - 1].key, sets_[slot - 1].set_name);
  }
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  return found;
}

EdmxText EdmxEntityModel::document_text(std::string_view slice, bool plain) const {
  EdmxText text;
  text.offset = static_cast<std::uint32_t>(slice.data() - document_.data());
  text.length = static_cast<std::uint32_t>(slice.size());
  text.plain = plain;
  return text;
}

EdmxText EdmxEntityModel::stored_text(std::string_view value) {
  EdmxText text;
  text.offset = store_.add(value);
  text.length = static_cast<std::uint32_t>(value.size());
  text.stored = 1;
  text.plain = json_string_is_plain(value);
  return text;
}

void EdmxEntityModel::append(EdmxEntityModel&& later) {
  const std::uint32_t stored_moved_by = store_.append(std::move(later.store_));
  auto moved = [stored_moved_by](EdmxText text) {
    if (text.stored) text.offset += stored_moved_by;
    return text;
  };
  auto shifted = [](EdmxRange range, std::size_t by) {
    return EdmxRange{range.begin + static_cast<std::uint32_t>(by),
                     range.end + static_cast<std::uint32_t>(by)};
  };
  make_room_for(entity_types, later.entity_types.size());
  make_room_for(member_lists, later.member_lists.size());
  make_room_for(properties, later.properties.size());
  make_room_for(navigation_properties, later.navigation_properties.size());
  make_room_for(keys, later.keys.size());
  const auto members_before = static_cast<std::uint32_t>(member_lists.size());
  for (EdmxEntityType type : later.entity_types) {
    type.name = moved(type.name);
    if (type.members != EdmxEntityType::kNoMembers) type.members += members_before;
    entity_types.push_back(type);
  }
  for (const EdmxMembers& members : later.member_lists) {
    member_lists.push_back({shifted(members.properties, properties.size()),
                            shifted(members.navigation_properties, navigation_properties.size()),
                            shifted(members.keys, keys.size())});
  }
  for (EdmxProperty property : later.properties) {
    property.name = moved(property.name);
    property.type_name = moved(property.type_name);
    properties.push_back(property);
  }
  for (EdmxNavigationProperty navigation : later.navigation_properties) {
    navigation.name = moved(navigation.name);
    navigation.type_name = moved(navigation.type_name);
    navigation_properties.push_back(navigation);
  }
  for (EdmxText key : later.keys) keys.push_back(moved(key));
  entity_sets.append(later.entity_sets, stored_moved_by);
}

namespace {

// The lookups of one tag in one pass; the same outcome as making them one after the other.
template <std::size_t N>
std::expected<std::array<std::optional<XmlAttributeValue>, N>, MetadataBuildFailure> raw_attributes(
    const XmlTag& tag, const std::array<std::string_view, N>& names) {
  auto values = read_raw_xml_attributes<N>(tag, names);
  if (!values) return std::unexpected(xml_attribute_unreadable_failure());
  return std::move(*values);
}

bool has_entity(std::string_view raw) {
  return std::memchr(raw.data(), '&', raw.size()) != nullptr;
}

// The elements the pass acts on, told apart by their local name.
enum class EdmxElement { entity_type, key, property_ref, property, navigation_property, entity_set, other };

EdmxElement element_of(std::string_view local) {
  auto is = [local](std::string_view name) {
    return std::memcmp(local.data(), name.data(), name.size()) == 0;
  };
  switch (local.size()) {
    case 3:
      return is("Key") ? EdmxElement::key : EdmxElement::other;
    case 8:
      return is("Property") ? EdmxElement::property : EdmxElement::other;
    case 9:
      return is("EntitySet") ? EdmxElement::entity_set : EdmxElement::other;
    case 10:
      return is("EntityType") ? EdmxElement::entity_type : EdmxElement::other;
    case 11:
      return is("PropertyRef") ? EdmxElement::property_ref : EdmxElement::other;
    case 18:
      return is("NavigationProperty") ? EdmxElement::navigation_property : EdmxElement::other;
    default:
      return EdmxElement::other;
  }
}

// The state of one pass; only the event table below changes it.
class EntityModelPass {
 public:
  // `text_bytes`: how much of the document the pass will read, for the room its lists take up front.
  EntityModelPass(std::string_view document, std::size_t text_bytes) : model_(document) {
    reserve_for(text_bytes);
  }

  // No entity type is open and no key list is being read: a pass that starts afresh here goes on alike.
  bool at_rest() const { return !current_ && !in_key_; }

  std::expected<void, MetadataBuildFailure> on_start(const XmlTag& tag);
  std::expected<void, MetadataBuildFailure> on_empty_element(const XmlTag& tag);
  void on_end(const XmlTag& tag);
  EdmxEntityModel finish() &&;

 private:
  std::expected<void, MetadataBuildFailure> on_member(EdmxElement element, const XmlTag& tag);
  std::expected<void, MetadataBuildFailure> on_property_ref(const XmlTag& tag);
  std::expected<void, MetadataBuildFailure> on_property(const XmlTag& tag);
  std::expected<void, MetadataBuildFailure> on_navigation_property(const XmlTag& tag);
  std::expected<void, MetadataBuildFailure> on_entity_set(const XmlTag& tag);
  std::expected<std::optional<EdmxText>, MetadataBuildFailure> name_of(const XmlTag& tag);

  // An entity type between its start and end tags: its members are the lists' last entries.
  struct OpenType {
    EdmxText name;
    EdmxMembers members;
  };

  // A value as the model keeps it: the document's own slice unless an entity changed it.
  EdmxText value_text(XmlAttributeValue value);
  EdmxText type_name_text(XmlAttributeValue value);
  OpenType new_type(EdmxText name) const;
  void reserve_for(std::size_t document_bytes);
  void drop_current();
  void finish_current();

  std::optional<OpenType> current_;
  bool in_key_ = false;
  EdmxEntityModel model_;
};

// Every replacement shortens the text, so one of the same length replaced nothing (a lone "&", say) and
// is the document's slice.
EdmxText EntityModelPass::value_text(XmlAttributeValue value) {
  if (value.plain) return model_.document_text(value.raw, true);
  if (has_entity(value.raw)) {
    const std::string unescaped = unescape_xml_attribute(value.raw);
    if (unescaped.size() != value.raw.size()) return model_.stored_text(unescaped);
  }
  return model_.document_text(value.raw, json_string_is_plain(value.raw));
}

EdmxText EntityModelPass::type_name_text(XmlAttributeValue value) {
  if (value.plain) return model_.document_text(normalize_type_name(value.raw), true);
  if (has_entity(value.raw)) {
    const std::string unescaped = unescape_xml_attribute(value.raw);
    if (unescaped.size() != value.raw.size()) return model_.stored_text(normalize_type_name(unescaped));
  }
  const std::string_view normalized = normalize_type_name(value.raw);
  return model_.document_text(normalized, json_string_is_plain(normalized));
}

std::expected<std::optional<EdmxText>, MetadataBuildFailure> EntityModelPass::name_of(const XmlTag& tag) {
  auto values = raw_attributes<1>(tag, {"Name"});
  if (!values) return std::unexpected(std::move(values.error()));
  if (!(*values)[0]) return std::nullopt;
  return value_text(*(*values)[0]);
}

// The fewest bytes of text that make one record of each kind: a self-closing entity type of an empty
// name, a type with one member, start tags that are never closed (a document may end with elements open).
constexpr std::size_t kShortestEntityType = std::string_view(R"(<EntityType Name=""/>)").size();
constexpr std::size_t kShortestMembers =
    std::string_view(R"(<EntityType Name=""><Property Name="" Type=""/></EntityType>)").size();
constexpr std::size_t kShortestProperty = std::string_view(R"(<Property Name="" Type="">)").size();
constexpr std::size_t kShortestNavigationProperty =
    std::string_view(R"(<NavigationProperty Name="" Type="">)").size();
constexpr std::size_t kShortestKey = std::string_view(R"(<PropertyRef Name="">)").size();
constexpr std::size_t kShortestEntitySet = std::string_view(R"(<EntitySet Name="" EntityType="">)").size();

// So the model never costs more than the text it was read from (the texts in the store cost at most the
// values they came from).
static_assert(sizeof(EdmxEntityType) <= kShortestEntityType && sizeof(EdmxMembers) <= kShortestMembers &&
              sizeof(EdmxProperty) <= kShortestProperty &&
              sizeof(EdmxNavigationProperty) <= kShortestNavigationProperty &&
              sizeof(EdmxText) <= kShortestKey);

// Room for as many records as the text could make, so no list grows step by step: each step would copy
// it and leave the old block behind, resident. Room never used is never touched, so it takes no memory.
void EntityModelPass::reserve_for(std::size_t document_bytes) {
  model_.entity_types.reserve(document_bytes / kShortestEntityType);
  model_.member_lists.reserve(document_bytes / kShortestMembers);
  model_.properties.reserve(document_bytes / kShortestProperty);
  model_.navigation_properties.reserve(document_bytes / kShortestNavigationProperty);
  model_.keys.reserve(document_bytes / kShortestKey);
  model_.entity_sets.reserve(document_bytes / kShortestEntitySet);
}

// A new type's members start where the lists end now.
EntityModelPass::OpenType EntityModelPass::new_type(EdmxText name) const {
  auto at = [](const auto& list) {
    const auto end = static_cast<std::uint32_t>(list.size());
    return EdmxRange{end, end};
  };
  return {name, {at(model_.properties), at(model_.navigation_properties), at(model_.keys)}};
}

// The current type leaves no trace: its members are the lists' last entries.
void EntityModelPass::drop_current() {
  model_.properties.resize(current_->members.properties.begin);
  model_.navigation_properties.resize(current_->members.navigation_properties.begin);
  model_.keys.resize(current_->members.keys.begin);
  current_.reset();
}

void EntityModelPass::finish_current() {
  EdmxMembers& members = current_->members;
  members.properties.end = static_cast<std::uint32_t>(model_.properties.size());
  members.navigation_properties.end = static_cast<std::uint32_t>(model_.navigation_properties.size());
  auto keys_begin = model_.keys.begin() + members.keys.begin;
  auto by_text = [this](EdmxText a, EdmxText b) { return model_.text(a) < model_.text(b); };
  auto same_text = [this](EdmxText a, EdmxText b) { return model_.text(a) == model_.text(b); };
  std::sort(keys_begin, model_.keys.end(), by_text);
  model_.keys.erase(std::unique(keys_begin, model_.keys.end(), same_text), model_.keys.end());
  members.keys.end = static_cast<std::uint32_t>(model_.keys.size());
  EdmxEntityType type{current_->name};
  if (members.properties.size() + members.navigation_properties.size() + members.keys.size() > 0) {
    type.members = static_cast<std::uint32_t>(model_.member_lists.size());
    model_.member_lists.push_back(members);
  }
  model_.entity_types.push_back(type);
  current_.reset();
}

std::expected<void, MetadataBuildFailure> EntityModelPass::on_start(const XmlTag& tag) {
  const EdmxElement element = element_of(tag.local_name);
  if (element == EdmxElement::entity_type) {
    auto name = name_of(tag);
    if (!name) return std::unexpected(std::move(name.error()));
    // A named entity type inside another replaces it; the outer one leaves no trace.
    if (*name) {
      if (current_) drop_current();
      current_ = new_type(**name);
    }
    return {};
  }
  if (element == EdmxElement::key) {
    if (current_) in_key_ = true;
    return {};
  }
  return on_member(element, tag);
}

std::expected<void, MetadataBuildFailure> EntityModelPass::on_empty_element(const XmlTag& tag) {
  const EdmxElement element = element_of(tag.local_name);
  if (element == EdmxElement::entity_type) {
    auto name = name_of(tag);
    if (!name) return std::unexpected(std::move(name.error()));
    if (*name) model_.entity_types.push_back(EdmxEntityType{**name});
    return {};
  }
  if (element == EdmxElement::key) return {};
  return on_member(element, tag);
}

void EntityModelPass::on_end(const XmlTag& tag) {
  const EdmxElement element = element_of(tag.local_name);
  if (element == EdmxElement::entity_type) {
    if (current_) finish_current();
  } else if (element == EdmxElement::key) {
    in_key_ = false;
  }
}

EdmxEntityModel EntityModelPass::finish() && {
  // A type still open at the end of the input is never finished.
  if (current_) drop_current();
  return std::move(model_);
}

// The elements that a start tag and an empty-element tag treat alike.
std::expected<void, MetadataBuildFailure> EntityModelPass::on_member(EdmxElement element, const XmlTag& tag) {
  switch (element) {
    case EdmxElement::property_ref:
      return on_property_ref(tag);
    case EdmxElement::property:
      return on_property(tag);
    case EdmxElement::navigation_property:
      return on_navigation_property(tag);
    case EdmxElement::entity_set:
      return on_entity_set(tag);
    default:
      return {};
  }
}

std::expected<void, MetadataBuildFailure> EntityModelPass::on_property_ref(const XmlTag& tag) {
  if (!in_key_) return {};
  auto name = name_of(tag);
  if (!name) return std::unexpected(std::move(name.error()));
  if (*name && current_) model_.keys.push_back(**name);
  return {};
}

// Name, then Type, then Nullable, each lookup made only when the one before found its attribute.
std::expected<void, MetadataBuildFailure> EntityModelPass::on_property(const XmlTag& tag) {
  auto values = raw_attributes<3>(tag, {"Name", "Type", "Nullable"});
  if (!values) return std::unexpected(std::move(values.error()));
  auto [name, type, nullable] = *values;
  if (!name || !type || !current_) return {};
  const bool is_nullable = !nullable || (nullable->plain || !has_entity(nullable->raw)
                                             ? parse_nullable(nullable->raw)
                                             : parse_nullable(unescape_xml_attribute(nullable->raw)));
  model_.properties.push_back({value_text(*name), type_name_text(*type), is_nullable});
  return {};
}

std::expected<void, MetadataBuildFailure> EntityModelPass::on_navigation_property(const XmlTag& tag) {
  auto values = raw_attributes<2>(tag, {"Name", "Type"});
  if (!values) return std::unexpected(std::move(values.error()));
  auto [name, type] = *values;
  if (!name || !type || !current_) return {};
  model_.navigation_properties.push_back({value_text(*name), type_name_text(*type)});
  return {};
}

std::expected<void, MetadataBuildFailure> EntityModelPass::on_entity_set(const XmlTag& tag) {
  auto values = raw_attributes<2>(tag, {"Name", "EntityType"});
  if (!values) return std::unexpected(std::move(values.error()));
  auto [name, type] = *values;
  if (!name || !type) return {};
  const EdmxText qualified = value_text(*type);
  std::string_view key = model_.text(qualified);
  if (std::size_t dot = key.rfind('.'); dot != std::string_view::npos) key.remove_prefix(dot + 1);
  model_.entity_sets.add(key, value_text(*name));
  return {};
}

// Hands the reader's events to the pass while `go_on()` holds, until the text ends.
template <class GoOn>
std::expected<void, MetadataBuildFailure> read_events(XmlPullReader& reader, EntityModelPass& pass,
                                                      GoOn go_on) {
  while (go_on()) {
    auto event = reader.next();
    if (!event) return std::unexpected(xml_not_well_formed_failure());
    std::expected<void, MetadataBuildFailure> handled;
    switch (event->kind) {
      case XmlEventKind::end_of_input:
        return {};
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
  return {};
}

std::expected<void, MetadataBuildFailure> read_to_the_end(XmlPullReader& reader, EntityModelPass& pass) {
  return read_events(reader, pass, [] { return true; });
}

// Whether end tags, in the order read, close the open elements from the innermost out.
bool close_innermost_first(std::span<const std::string_view> innermost_first,
                           std::span<const std::string_view> closed) {
  return closed.size() <= innermost_first.size() &&
         std::equal(closed.begin(), closed.end(), innermost_first.begin());
}

// How far back from a name the "<" of its prefixed tag is looked for.
constexpr std::size_t kSplitPrefixBytes = 64;

// Where the start tag would begin whose local name begins at `at`: just before it, or before its prefix.
// None for an end tag, or where no "<" stands close enough with only a name between.
std::optional<std::size_t> tag_start_before(std::string_view document, std::size_t at) {
  std::size_t start = at;
  if (start > 0 && document[start - 1] == ':') {
    const std::size_t lowest = start > kSplitPrefixBytes ? start - kSplitPrefixBytes : 0;
    while (start > lowest) {
      const char c = document[start - 1];
      if (c == '<' || c == '>' || c == ' ' || c == '\t' || c == '\n' || c == '\r') break;
      --start;
    }
  }
  if (start == 0 || document[start - 1] != '<' || document[start] == '/') return std::nullopt;
  return start - 1;
}

}  // namespace

EdmxSplitSearch find_split_point(std::string_view document_text, std::size_t smallest) {
  EdmxSplitSearch search;
  if (document_text.size() < smallest) return search;
  constexpr std::string_view name = "EntityType";
  const std::size_t from = document_text.size() / 2;
  // Names that start up to an eighth past the middle.
  const std::string_view stretch = document_text.substr(0, from + document_text.size() / 8 + name.size());
  std::size_t at = stretch.find(name, from);
  for (; at != std::string_view::npos && search.probes < kSplitProbes; at = stretch.find(name, at + 1)) {
    const std::optional<std::size_t> start = tag_start_before(document_text, at);
    if (!start) continue;
    ++search.probes;
    const std::string_view window =
        document_text.substr(0, std::min(document_text.size(), *start + kSplitProbeBytes));
    search.probe_bytes += window.size() - *start;
    auto event = XmlPullReader::starting_at(window, *start).next();
    const bool tag =
        event && (event->kind == XmlEventKind::start_tag || event->kind == XmlEventKind::empty_element_tag);
    if (tag && element_of(event->tag.local_name) == EdmxElement::entity_type) {
      search.split = *start;
      break;
    }
  }
  search.bytes_searched = (at == std::string_view::npos ? stretch.size() : at + name.size()) - from;
  return search;
}

std::expected<EdmxLaterPart, MetadataBuildFailure> read_later_part(std::string_view document_text,
                                                                   std::size_t from,
                                                                   const std::atomic<bool>& stop) {
  XmlPullReader reader = XmlPullReader::starting_at(document_text, from);
  EntityModelPass pass(document_text, document_text.size() - std::min(from, document_text.size()));
  auto within_bounds = [&] {
    return !stop.load(std::memory_order_relaxed) && reader.open_depth() <= kLaterPartMostOpen &&
           reader.closed_before_start().size() <= kLaterPartMostOpen;
  };
  VELMORANT_RETURN_IF_ERROR(read_events(reader, pass, within_bounds));
  EdmxLaterPart later;
  const auto closed = reader.closed_before_start();
  later.closed_before_start.assign(closed.begin(), closed.end());
  later.read_to = reader.position();
  if (within_bounds()) later.model = std::move(pass).finish();
  return later;
}

namespace {

// The second part of a two-part reading, read on a thread of its own while the first part reads up to
// the split. It is usable only when it read to the end of the text within its bounds; every other way it
// can end (no thread, no memory, a fault in its text, given up or told to stop) leaves nothing, and the
// first part then reads on alone, meeting any fault of the text itself.
class LaterPartReading {
 public:
  LaterPartReading(std::string_view document_text, std::size_t from) {
    try {
      thread_ = std::thread([this, document_text, from] { read(document_text, from); });
    } catch (const std::system_error&) {
    } catch (const std::bad_alloc&) {
    }
  }
  LaterPartReading(const LaterPartReading&) = delete;
  LaterPartReading& operator=(const LaterPartReading&) = delete;
  ~LaterPartReading() { wait(); }

  bool started() const { return thread_.joinable(); }
  // It stops at its next event rather than read on to the end.
  void stop() { stop_.store(true, std::memory_order_relaxed); }
  // The part, once it has ended; none unless it is usable.
  std::optional<EdmxLaterPart>& ended() {
    wait();
    return usable_;
  }

 private:
  void read(std::string_view document_text, std::size_t from) {
    try {
      auto later = read_later_part(document_text, from, stop_);
      if (later && later->model) usable_ = std::move(*later);
    } catch (const std::bad_alloc&) {
      usable_.reset();
    }
  }
  void wait() {
    if (thread_.joinable()) thread_.join();
  }

  std::atomic<bool> stop_{false};
  std::optional<EdmxLaterPart> usable_;
  std::thread thread_;  // last: it starts once everything it writes is there
};

}  // namespace

std::expected<EdmxEntityModel, MetadataBuildFailure> read_entity_model_split(std::string_view document_text,
                                                                             std::size_t split) {
  if (document_text.size() > kMaxEdmxDocumentBytes) return std::unexpected(xml_not_well_formed_failure());
  XmlPullReader reader(document_text);
  EntityModelPass pass(document_text, document_text.size());
  if (split < document_text.size()) {
    LaterPartReading later(document_text, split);
    if (later.started()) {
      auto first = read_events(reader, pass, [&] { return reader.position() < split; });
      // The two parts are one pass exactly when the first ended at the split at rest (no entity type or
      // key list open, so a pass starting afresh there goes on alike), the second read to the end, and
      // the end tags the second met for elements opened before the split close the first's open
      // elements innermost first. Past the split, or inside a type, nothing of the second can be used.
      const bool first_at_rest_at_split = first && reader.position() == split && pass.at_rest();
      if (!first_at_rest_at_split) later.stop();
      std::optional<EdmxLaterPart>& second = later.ended();
      if (!first) return std::unexpected(std::move(first.error()));
      if (first_at_rest_at_split && second &&
          close_innermost_first(reader.innermost_open_elements(second->closed_before_start.size()),
                                second->closed_before_start)) {
        EdmxEntityModel model = std::move(pass).finish();
        model.append(std::move(*second->model));
        model.entity_sets.index();
        return model;
      }
    }
  }
  VELMORANT_RETURN_IF_ERROR(read_to_the_end(reader, pass));
  EdmxEntityModel model = std::move(pass).finish();
  model.entity_sets.index();
  return model;
}

std::expected<EdmxEntityModel, MetadataBuildFailure> read_entity_model(std::string_view document_text) {
  return read_entity_model_split(document_text, find_split_point(document_text).split);
}

std::string_view normalize_type_name(std::string_view text) {
  constexpr std::string_view open = "Collection(";
  std::string_view type = trim_unicode_whitespace(text);
  while (type.size() >= 12 && type.starts_with(open) && type.ends_with(')')) {
    type = trim_unicode_whitespace(type.substr(open.size(), type.size() - open.size() - 1));
  }
  return type;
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
