#include "integrations/metadata/xml_pull_reader.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "support/byte_scan.hpp"

namespace velmorant {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

bool is_xml_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Every "&" must reach a ";" before the next "&" or the end of the run (which stops at "<").
bool references_are_closed(std::string_view run) {
  std::size_t at = run.find('&');
  while (at != std::string_view::npos) {
    std::size_t end = run.find_first_of(";&", at + 1);
    if (end == std::string_view::npos || run[end] == '&') return false;
    at = run.find('&', end + 1);
  }
  return true;
}

// Builds a fresh text rather than replacing in place: one pass, no overlapping moves.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
  std::size_t at = text.find(from);
  if (at == std::string::npos) return;
  std::string out;
  out.reserve(text.size());
  std::size_t copied = 0;
  while (at != std::string::npos) {
    out.append(text, copied, at - copied);
    out.append(to);
    copied = at + from.size();
    at = text.find(from, copied);
  }
  out.append(text, copied, std::string::npos);
  text = std::move(out);
}

// Indentation comes in long runs of blanks; those are passed eight at a time.
std::size_t skip_space(std::string_view text, std::size_t at) {
  constexpr std::uint64_t kBlanks = byte_scan::kOnes * static_cast<unsigned char>(' ');
  while (at < text.size()) {
    const char c = text[at];
    if (!is_xml_space(c)) break;
    if (c == ' ' && at + 8 <= text.size() && byte_scan::load_word(text.data() + at) == kBlanks) {
      at += 8;
    } else {
      ++at;
    }
  }
  return at;
}

// The closing quote of a value and, in the same pass, whether anything before it is other than plain.
struct ValueMatcher {
  char quote;
#if defined(__SSE2__)
  unsigned block(__m128i bytes) const {
    const __m128i special = _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(quote)), _mm_cmpeq_epi8(bytes, _mm_set1_epi8('&'))),
        _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\\')),
                     _mm_cmpeq_epi8(_mm_min_epu8(bytes, _mm_set1_epi8(0x1f)), bytes)));
    return static_cast<unsigned>(_mm_movemask_epi8(special));
  }
#endif
  std::uint64_t word(std::uint64_t bytes) const {
    return byte_scan::bytes_equal(bytes, static_cast<unsigned char>(quote)) |
           byte_scan::bytes_equal(bytes, '&') | byte_scan::bytes_equal(bytes, '\\') |
           byte_scan::bytes_below(bytes, 0x20);
  }
  bool byte(unsigned char value) const {
    return value == static_cast<unsigned char>(quote) || value == '&' || value == '\\' || value < 0x20;
  }
};

std::size_t find_value_end(std::string_view text, std::size_t from, char quote, bool& plain) {
  std::size_t at = byte_scan::find_first(text, from, ValueMatcher{quote});
  if (at == std::string_view::npos || text[at] == quote) return at;
  plain = false;
  return byte_scan::find_byte(text, at + 1, quote);
}

// The first ">" at or after `from` outside a quoted attribute value, or npos. Tags are short and full of
// quotes: sixteen bytes are looked at per step, and the quotes and ">" found in them are walked as bits.
std::size_t find_tag_end(std::string_view text, std::size_t from) {
  char quote = 0;  // the quote of the value being passed, if any
  auto step = [&quote](char c) {
    if (quote != 0) {
      if (c == quote) quote = 0;
      return false;
    }
    if (c == '>') return true;
    quote = c;
    return false;
  };
  std::size_t at = from;
#if defined(__SSE2__)
  for (; at + 16 <= text.size(); at += 16) {
    const __m128i block = byte_scan::load_block(text.data() + at);
    unsigned hits = byte_scan::block_equal(block, '>') | byte_scan::block_equal(block, '"') |
                    byte_scan::block_equal(block, '\'');
    for (; hits != 0; hits &= hits - 1) {
      const std::size_t hit = at + static_cast<std::size_t>(std::countr_zero(hits));
      if (step(text[hit])) return hit;
    }
  }
#endif
  for (; at < text.size(); ++at) {
    const char c = text[at];
    if ((c == '>' || c == '"' || c == '\'') && step(c)) return at;
  }
  return std::string_view::npos;
}

// The bytes that end a tag's or an attribute's name: blanks, and for attributes "=" and the quotes.
struct NameStops {
  std::string_view more;  // beside the blanks
  std::array<bool, 256> table;
};

constexpr NameStops name_stops(std::string_view more) {
  NameStops stops{more, {}};
  for (unsigned char c : {' ', '\t', '\n', '\r'}) stops.table[c] = true;
  for (char c : more) stops.table[static_cast<unsigned char>(c)] = true;
  return stops;
}
constexpr NameStops kTagNameStops = name_stops("");
constexpr NameStops kAttributeNameStops = name_stops("=\"'");
// The same where a tag is read in one pass: there its end and a self-closing slash end a name too.
constexpr NameStops kOnePassTagNameStops = name_stops(">");
constexpr NameStops kOnePassAttributeNameStops = name_stops("=\"'>/");

// The end of a name that starts at `at`, at most at `end`, and where its local part starts.
struct NameExtent {
  std::size_t end = 0;
  std::size_t local_begin = 0;
};

template <const NameStops& Stops>
NameExtent name_extent(std::string_view text, std::size_t at, std::size_t end) {
  NameExtent extent{at, at};
  for (; extent.end < end; ++extent.end) {
    const auto c = static_cast<unsigned char>(text[extent.end]);
    if (Stops.table[c]) break;
    if (c == ':') extent.local_begin = extent.end + 1;
  }
  return extent;
}

// One attribute, name="value", at `at` (past any blanks before it), its name ending at one of `Stops`; `at`
// moves past it. None when it is not of that form.
template <const NameStops& Stops>
std::optional<xml_detail::RawAttribute> read_attribute(std::string_view text, std::size_t& at) {
  const NameExtent name = name_extent<Stops>(text, at, text.size());
  if (name.end == at) return std::nullopt;
  const std::size_t equals = skip_space(text, name.end);
  if (equals >= text.size() || text[equals] != '=') return std::nullopt;
  const std::size_t open = skip_space(text, equals + 1);
  if (open >= text.size() || (text[open] != '"' && text[open] != '\'')) return std::nullopt;
  bool plain = true;
  const std::size_t close = find_value_end(text, open + 1, text[open], plain);
  if (close == std::string_view::npos) return std::nullopt;
  xml_detail::RawAttribute attribute{text.substr(at, name.end - at),
                                     {text.substr(open + 1, close - open - 1), plain}};
  at = close + 1;
  return attribute;
}

}  // namespace

void OpenElementStack::push(std::size_t position) {
  std::size_t distance = position - innermost_;
  innermost_ = position;
  ++depth_;
  // Below 0x80 the distance fits the seven bits beside the marking top bit of a single byte.
  if (distance < 0x80) {
    distances_.push_back(static_cast<unsigned char>(0x80 | distance));
    return;
  }
  std::array<unsigned char, 10> groups;
  std::size_t count = 0;
  for (; distance != 0; distance >>= 7) groups[count++] = static_cast<unsigned char>(distance & 0x7f);
  distances_.push_back(static_cast<unsigned char>(0x80 | groups[--count]));
  while (count > 0) distances_.push_back(groups[--count]);
}

namespace {

// The distance that ends at `end` in `distances`, and where its first byte is: back to the byte whose top
// bit marks it, then its seven-bit groups from the highest on.
std::size_t last_distance(const std::vector<unsigned char>& distances, std::size_t end, std::size_t& first) {
  first = end - 1;
  while (distances[first] < 0x80) --first;
  std::size_t distance = distances[first] & 0x7f;
  for (std::size_t at = first + 1; at < end; ++at) distance = (distance << 7) | distances[at];
  return distance;
}

}  // namespace

void OpenElementStack::pop() {
  std::size_t first = 0;
  innermost_ -= last_distance(distances_, distances_.size(), first);
  distances_.resize(first);
  --depth_;
}

std::vector<std::size_t> OpenElementStack::innermost_positions(std::size_t most) const {
  std::vector<std::size_t> positions;
  std::size_t position = innermost_;
  std::size_t end = distances_.size();
  while (positions.size() < std::min(most, depth_)) {
    positions.push_back(position);
    std::size_t first = 0;
    position -= last_distance(distances_, end, first);
    end = first;
  }
  return positions;
}

XmlPullReader::XmlPullReader(std::string_view text) : text_(text) {
  if (text_.starts_with(kByteOrderMark)) position_ = kByteOrderMark.size();
}

XmlPullReader XmlPullReader::starting_at(std::string_view text, std::size_t position) {
  XmlPullReader reader(text);
  reader.position_ = std::min(position, text.size());
  reader.started_inside_ = true;
  return reader;
}

std::string_view XmlPullReader::open_element_name(std::size_t position) const {
  const NameExtent extent = name_extent<kOnePassTagNameStops>(text_, position, text_.size());
  return text_.substr(position, extent.end - position);
}

std::vector<std::string_view> XmlPullReader::innermost_open_elements(std::size_t most) const {
  std::vector<std::string_view> names;
  for (std::size_t position : open_elements_.innermost_positions(most))
    names.push_back(open_element_name(position));
  return names;
}

std::expected<XmlEvent, XmlSyntaxError> XmlPullReader::next() {
  if (position_ >= text_.size()) return XmlEvent{};
  if (text_[position_] == '<') return read_markup();
  return read_character_data();
}

std::expected<XmlEvent, XmlSyntaxError> XmlPullReader::read_character_data() {
  // Most character data is the indentation between two tags.
  std::size_t end = skip_space(text_, position_);
  if (end < text_.size() && text_[end] != '<') {
    end = text_.find('<', end);
    if (end == std::string_view::npos) end = text_.size();
    if (!references_are_closed(text_.substr(position_, end - position_)))
      return std::unexpected(XmlSyntaxError{});
  }
  position_ = end;
  return XmlEvent{XmlEventKind::other, {}};
}

// Told apart by the byte after "<", start tags (most of a document) first.
std::expected<XmlEvent, XmlSyntaxError> XmlPullReader::read_markup() {
  const char second = position_ + 1 < text_.size() ? text_[position_ + 1] : '\0';
  if (second != '!' && second != '?' && second != '/') return read_start_tag();
  if (second == '/') return read_end_tag();
  if (second == '?') return skip_past("?>", position_ + 2);
  std::string_view rest = text_.substr(position_);
  if (rest.starts_with("<!--")) return skip_past("-->", position_ + 4);
  if (rest.starts_with("<![CDATA[")) return skip_past("]]>", position_ + 9);
  return read_declaration();
}

std::expected<XmlEvent, XmlSyntaxError> XmlPullReader::skip_past(std::string_view terminator,
                                                                 std::size_t from) {
  std::size_t end = text_.find(terminator, from);
  if (end == std::string_view::npos) return std::unexpected(XmlSyntaxError{});
  position_ = end + terminator.size();
  return XmlEvent{XmlEventKind::other, {}};
}

// A document type declaration or another "<!" construct: ends at the first ">" outside quotes and
// outside an internal subset in brackets.
std::expected<XmlEvent, XmlSyntaxError> XmlPullReader::read_declaration() {
  char quote = 0;
  int bracket_depth = 0;
  for (std::size_t at = position_ + 2; at < text_.size(); ++at) {
    char c = text_[at];
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '[') {
      ++bracket_depth;
    } else if (c == ']') {
      if (bracket_depth > 0) --bracket_depth;
    } else if (c == '>' && bracket_depth == 0) {
      position_ = at + 1;
      return XmlEvent{XmlEventKind::other, {}};
    }
  }
  return std::unexpected(XmlSyntaxError{});
}

std::expected<XmlEvent, XmlSyntaxError> XmlPullReader::read_end_tag() {
  const std::size_t name_begin = position_ + 2;
  // The name runs to a blank or the ">"; only blanks may follow it before the ">".
  const NameExtent extent = name_extent<kOnePassTagNameStops>(text_, name_begin, text_.size());
  const std::size_t gt = skip_space(text_, extent.end);
  if (gt >= text_.size() || text_[gt] != '>') return std::unexpected(XmlSyntaxError{});
  std::string_view name = text_.substr(name_begin, extent.end - name_begin);
  if (open_elements_.empty() && started_inside_) {
    closed_before_start_.push_back(name);
  } else {
    // The open element's name ends where a blank or ">" follows it, as the end tag's does.
    const std::size_t open = open_elements_.innermost();
    if (open_elements_.empty() || text_.compare(open, name.size(), name) != 0 ||
        open + name.size() >= text_.size() ||
        !kOnePassTagNameStops.table[static_cast<unsigned char>(text_[open + name.size()])])
      return std::unexpected(XmlSyntaxError{});
    open_elements_.pop();
  }
  position_ = gt + 1;
  return XmlEvent{.kind = XmlEventKind::end_tag,
                  .tag = {.name = name,
                          .attributes = {},
                          .local_name = text_.substr(extent.local_begin, extent.end - extent.local_begin),
                          .read_attributes = {},
                          .all_attributes_read = false}};
}

std::expected<XmlEvent, XmlSyntaxError> XmlPullReader::read_start_tag() {
  if (auto event = read_start_tag_in_one_pass()) return *event;
  const std::size_t at = find_tag_end(text_, position_ + 1);
  if (at == std::string_view::npos) return std::unexpected(XmlSyntaxError{});
  std::string_view content = text_.substr(position_ + 1, at - position_ - 1);
  position_ = at + 1;

  bool empty_element = content.ends_with('/');
  if (empty_element) content.remove_suffix(1);
  const NameExtent extent = name_extent<kTagNameStops>(content, 0, content.size());
  if (extent.end == 0) return std::unexpected(XmlSyntaxError{});
  XmlTag tag{.name = content.substr(0, extent.end),
             .attributes = content.substr(extent.end),
             .local_name = content.substr(extent.local_begin, extent.end - extent.local_begin),
             .read_attributes = {},
             .all_attributes_read = false};
  if (empty_element) return XmlEvent{XmlEventKind::empty_element_tag, tag};
  open_elements_.push(static_cast<std::size_t>(tag.name.data() - text_.data()));
  return XmlEvent{XmlEventKind::start_tag, tag};
}

// A tag whose attributes all have the plain form, read with them in one pass: the same tag, name and
// attributes that the general road finds, without a second walk over the values when they are looked up.
// None for any other tag, and nothing consumed; the general road reads it then, and fails it if need be.
std::optional<XmlEvent> XmlPullReader::read_start_tag_in_one_pass() {
  attributes_.clear();
  const std::size_t begin = position_ + 1;
  const NameExtent name = name_extent<kOnePassTagNameStops>(text_, begin, text_.size());
  std::size_t name_end = name.end;
  std::size_t at = name_end;
  std::size_t attributes_end = 0;
  bool empty_element = false;
  while (true) {
    at = skip_space(text_, at);
    if (at >= text_.size()) return std::nullopt;
    const char c = text_[at];
    if (c == '>') {
      attributes_end = at;
      break;
    }
    if (c == '/' && at + 1 < text_.size() && text_[at + 1] == '>') {
      attributes_end = at++;
      empty_element = true;
      break;
    }
    auto attribute = read_attribute<kOnePassAttributeNameStops>(text_, at);
    if (!attribute) return std::nullopt;
    attributes_.push_back(*attribute);
  }
  // A name that runs into the tag's end may close it itself: "<Key/>".
  if (attributes_end == name_end && !empty_element && name_end > begin && text_[name_end - 1] == '/') {
    attributes_end = --name_end;
    empty_element = true;
  }
  if (name_end == begin) return std::nullopt;
  const std::size_t local_begin = std::min(name.local_begin, name_end);
  XmlTag tag{.name = text_.substr(begin, name_end - begin),
             .attributes = text_.substr(name_end, attributes_end - name_end),
             .local_name = text_.substr(local_begin, name_end - local_begin),
             .read_attributes = attributes_,
             .all_attributes_read = true};
  position_ = at + 1;
  if (empty_element) return XmlEvent{XmlEventKind::empty_element_tag, tag};
  open_elements_.push(static_cast<std::size_t>(tag.name.data() - text_.data()));
  return XmlEvent{XmlEventKind::start_tag, tag};
}

namespace xml_detail {

std::expected<std::optional<RawAttribute>, XmlAttributeError> next_attribute(std::string_view text,
                                                                             std::size_t& position) {
  std::size_t at = skip_space(text, position);
  if (at >= text.size()) {
    position = at;
    return std::nullopt;
  }
  // A name runs to "=" (blanks allowed before it); a quote first, or a blank inside, means a value-less
  // or otherwise broken attribute.
  auto attribute = read_attribute<kAttributeNameStops>(text, at);
  if (!attribute) return std::unexpected(XmlAttributeError{});
  position = at;
  return *attribute;
}

// Plain replacement, one entity after the other, so "&amp;lt;" becomes "&lt;" and stays so.
std::string unescape_attribute_value(std::string_view raw) {
  std::string value(raw);
  if (raw.find('&') == std::string_view::npos) return value;
  replace_all(value, "&quot;", "\"");
  replace_all(value, "&apos;", "'");
  replace_all(value, "&lt;", "<");
  replace_all(value, "&gt;", ">");
  replace_all(value, "&amp;", "&");
  return value;
}

}  // namespace xml_detail

std::expected<std::optional<std::string>, XmlAttributeError> read_xml_attribute(const XmlTag& tag,
                                                                                std::string_view wanted) {
  auto values = read_raw_xml_attributes<1>(tag, {wanted});
  if (!values) return std::unexpected(values.error());
  if (!(*values)[0]) return std::nullopt;
  return xml_detail::unescape_attribute_value((*values)[0]->raw);
}

}  // namespace velmorant
