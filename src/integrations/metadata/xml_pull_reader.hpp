#pragma once

// A small lenient XML pull reader for $metadata documents. It checks only what keeps the element
// structure sound (matching end tags, closed markup, references in character data ending in ";") and
// nothing of names, namespaces or comment content. Events refer into the text. A tag's attributes are
// read together with it when they all have the plain form (name="value"), and otherwise only when asked
// for, so that a malformed one fails only the lookups that reach it.

#include <array>
#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velmorant {

enum class XmlEventKind { start_tag, end_tag, empty_element_tag, other, end_of_input };

// An attribute's value between the quotes, still escaped. It is plain when it holds no "&", no "\\" and
// no character below U+0020: then it is its own text, and its JSON string needs no escape either.
struct XmlAttributeValue {
  std::string_view raw;
  bool plain = true;
};

namespace xml_detail {

// One attribute in the raw: its qualified name and its value.
struct RawAttribute {
  std::string_view name;
  XmlAttributeValue value;
};

}  // namespace xml_detail

// Whether `qualified_name` after its last ":" is `local_name`, without looking for that ":" first. Most
// names asked about differ at once, at the byte before the local part or at its first byte.
inline bool has_local_name(std::string_view qualified_name, std::string_view local_name) {
  if (qualified_name.size() < local_name.size()) return false;
  const std::size_t prefix = qualified_name.size() - local_name.size();
  if (prefix > 0 && qualified_name[prefix - 1] != ':') return false;
  if (!local_name.empty() && qualified_name[prefix] != local_name[0]) return false;
  if (qualified_name.substr(prefix) != local_name) return false;
  // A local name never holds a ":" of its own.
  return local_name.find(':') == std::string_view::npos;
}

// A tag's qualified name and the raw text of its attributes (after the name, before ">" or "/>").
struct XmlTag {
  std::string_view name;
  std::string_view attributes;
  // The name after its last ":", found while the name is read.
  std::string_view local_name;
  // Every attribute, when the reader could read them all together with the tag (the usual case); lookups
  // then use these instead of reading `attributes` again. They last until the reader's next event.
  std::span<const xml_detail::RawAttribute> read_attributes;
  bool all_attributes_read = false;
};

struct XmlEvent {
  XmlEventKind kind = XmlEventKind::end_of_input;
  XmlTag tag;  // empty unless a start, end or empty-element tag
};

// The document is not well-formed as far as this reader checks.
struct XmlSyntaxError {};

// The open elements as the positions of their names in the text, innermost last. Each is kept as its
// distance from the one outside it (the outermost's from the text's start), in as few bytes as that
// takes: an element's tag takes at least three bytes of text ("<a>") and its entry here one, so the stack
// never passes a third of the text however many elements a document leaves open.
class OpenElementStack {
 public:
  bool empty() const { return depth_ == 0; }
  std::size_t depth() const { return depth_; }
  // Where the innermost element's name starts; only while not empty.
  std::size_t innermost() const { return innermost_; }
  void push(std::size_t position);
  void pop();
  // The positions of the innermost `most` elements (all when there are fewer), innermost first.
  std::vector<std::size_t> innermost_positions(std::size_t most) const;

 private:
  // Each distance in groups of seven bits, the highest group first; an entry's first byte has its top
  // bit set and its other bytes have it clear. So 0x05 is the one byte 0x85, 0x80 the two bytes 0x81 0x00
  // and 0x4000 the three bytes 0x81 0x00 0x00; the last entry starts at the last byte with its top bit set.
  std::vector<unsigned char> distances_;
  std::size_t innermost_ = 0;
  std::size_t depth_ = 0;
};

class XmlPullReader {
 public:
  explicit XmlPullReader(std::string_view text);

  // A reader that starts at `position` of the text (the start of an event) as though it had read its
  // way there, with elements open that it does not know: an end tag that finds none of its own open is
  // taken to close the innermost of those and kept in closed_before_start(), for whoever knows them to
  // check.
  static XmlPullReader starting_at(std::string_view text, std::size_t position);

  // The next event; end_of_input once the text is used up (and on every call after).
  std::expected<XmlEvent, XmlSyntaxError> next();

  // Where the next event starts.
  std::size_t position() const { return position_; }
  // How many elements are open.
  std::size_t open_depth() const { return open_elements_.depth(); }
  // The names of the innermost `most` open elements (all when there are fewer), innermost first.
  std::vector<std::string_view> innermost_open_elements(std::size_t most) const;
  // The end tags that closed elements opened before the start, in the order read; always empty for a
  // reader that started at the beginning.
  std::span<const std::string_view> closed_before_start() const { return closed_before_start_; }

 private:
  std::expected<XmlEvent, XmlSyntaxError> read_character_data();
  std::expected<XmlEvent, XmlSyntaxError> read_markup();
  std::expected<XmlEvent, XmlSyntaxError> skip_past(std::string_view terminator, std::size_t from);
  std::expected<XmlEvent, XmlSyntaxError> read_declaration();
  std::expected<XmlEvent, XmlSyntaxError> read_end_tag();
  std::expected<XmlEvent, XmlSyntaxError> read_start_tag();
  std::optional<XmlEvent> read_start_tag_in_one_pass();
  // The name of an open element, from where it starts to the blank or ">" that ends it.
  std::string_view open_element_name(std::size_t position) const;

  std::string_view text_;
  std::size_t position_ = 0;
  bool started_inside_ = false;  // elements may be open that this reader never saw start
  OpenElementStack open_elements_;
  std::vector<std::string_view> closed_before_start_;
  std::vector<xml_detail::RawAttribute> attributes_;  // of the last start or empty-element tag
};

// An attribute that stops the lookup: no "=", no quoted value, an unclosed quote or an empty name.
struct XmlAttributeError {};

// The first attribute whose name after its last ":" equals `wanted`, with the five predefined entities
// replaced (numeric references are left as they are); none when no attribute matches. Attributes are
// read from the first on every call, so a malformed one before the wanted one fails every such lookup.
std::expected<std::optional<std::string>, XmlAttributeError> read_xml_attribute(const XmlTag& tag,
                                                                                std::string_view wanted);

namespace xml_detail {

// Reads the attribute at `position` and moves past it; none at the end of the list.
std::expected<std::optional<RawAttribute>, XmlAttributeError> next_attribute(std::string_view text,
                                                                             std::size_t& position);

std::string unescape_attribute_value(std::string_view raw);

}  // namespace xml_detail

// Several lookups in one pass, with the outcome of asking read_xml_attribute for each name in turn as
// long as the earlier ones were found: the pass stops once every name has been found, and an attribute
// that cannot be read before that fails it. The values are still escaped, so a caller copies only what
// it keeps.
template <std::size_t N>
std::expected<std::array<std::optional<XmlAttributeValue>, N>, XmlAttributeError> read_raw_xml_attributes(
    const XmlTag& tag, const std::array<std::string_view, N>& wanted) {
  std::array<std::optional<XmlAttributeValue>, N> values;
  std::size_t missing = N;
  auto take = [&](const xml_detail::RawAttribute& attribute) {
    for (std::size_t i = 0; i < N; ++i) {
      if (!values[i] && has_local_name(attribute.name, wanted[i])) {
        values[i] = attribute.value;
        --missing;
        return;
      }
    }
  };
  if (tag.all_attributes_read) {
    for (auto at = tag.read_attributes.begin(); missing > 0 && at != tag.read_attributes.end(); ++at)
      take(*at);
    return values;
  }
  std::size_t position = 0;
  while (missing > 0) {
    auto attribute = xml_detail::next_attribute(tag.attributes, position);
    if (!attribute) return std::unexpected(attribute.error());
    if (!*attribute) break;
    take(**attribute);
  }
  return values;
}

// The five predefined entities replaced, one after the other over the whole text, so "&amp;lt;" gives
// "&lt;"; numeric references are left as they are.
inline std::string unescape_xml_attribute(std::string_view raw) {
  return xml_detail::unescape_attribute_value(raw);
}

}  // namespace velmorant
