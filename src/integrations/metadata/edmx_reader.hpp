#pragma once

// The entity model of a $metadata document, read as in one forward pass (a large one in two parts at
// once). Its texts are slices of the document, which must outlive the model; only a value that an entity
// reference changed is copied, into the model's own store. The members of all entity types lie in flat
// lists per model, so a large document costs a few lists instead of a few allocations per entity type,
// and no record costs more than the fewest bytes of text that make one.

#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "integrations/metadata/metadata_build_failure.hpp"
#include "integrations/metadata/xml_pull_reader.hpp"
#include "support/keyed_hash.hpp"

namespace velmorant {

// A text of the model in eight bytes: a slice of the document, or of the model's store.
struct EdmxText {
  std::uint32_t offset = 0;  // into the document, or into the store (EdmxTextStore::at)
  std::uint32_t length : 30 = 0;
  std::uint32_t stored : 1 = 0;
  // Nothing in it needs a JSON escape, so its JSON string is the text itself between quotes.
  std::uint32_t plain : 1 = 0;
};

// A run of positions in one of the model's flat lists.
struct EdmxRange {
  std::uint32_t begin = 0;
  std::uint32_t end = 0;

  std::uint32_t size() const { return end - begin; }
};

struct EdmxProperty {
  EdmxText name;
  EdmxText type_name;  // normalised
  bool nullable = true;
  // Set by the classification, which turns each property into its object's field in place.
  bool is_key = false;
  bool is_reference = false;
};

struct EdmxNavigationProperty {
  EdmxText name;
  EdmxText type_name;  // normalised
};

// Where one entity type's members lie in the model's lists.
struct EdmxMembers {
  EdmxRange properties;             // in document order
  EdmxRange navigation_properties;  // in document order
  EdmxRange keys;                   // ascending byte order, each name once
};

// Most entity types of a large document have members, but a self-closing one, the shortest, has none:
// only a type with members takes an entry of the model's member lists.
struct EdmxEntityType {
  static constexpr std::uint32_t kNoMembers = UINT32_MAX;

  EdmxText name;
  std::uint32_t members = kNoMembers;  // position in the model's member_lists
};

// The texts that a model keeps of its own, back to back in blocks that never move, so views of them
// stay good while the store grows or takes over another's blocks; each text costs its bytes. An offset
// names its block in its high bits and the place in that block in the low ones; a text longer than a
// block has a block of its own size.
class EdmxTextStore {
 public:
  // The offset the text now lies at.
  std::uint32_t add(std::string_view text);
  std::string_view at(std::uint32_t offset, std::size_t length) const {
    if (length == 0) return {};
    return {blocks_[offset >> kBlockBits].get() + (offset & (kBlockBytes - 1)), length};
  }
  // Takes over the blocks of a later store after these; gives how far the later store's offsets move.
  std::uint32_t append(EdmxTextStore&& later);

 private:
  static constexpr unsigned kBlockBits = 16;
  static constexpr std::uint32_t kBlockBytes = std::uint32_t{1} << kBlockBits;

  std::vector<std::unique_ptr<char[]>> blocks_;
  std::uint32_t used_ = kBlockBytes;  // of the last block; a store without blocks has no room
};

// Entity type name (the set's "EntityType" after its last ".") to the name of the entity set publishing
// it, the later set winning. The sets are kept in one flat list in document order as they are read, and
// looked up through an index over that list (open addressing under the process's keyed hash, four bytes a
// slot) built once when all are in, so a large publication's tens of thousands cost neither a table grown
// step by step nor one per part of a reading, and no choice of names crowds the index.
class EntitySetMap {
 public:
  // The next set in document order.
  void add(std::string_view key, EdmxText set_name) { sets_.push_back({key, set_name}); }
  void reserve(std::size_t sets) { sets_.reserve(sets); }
  // Joins on the sets that follow these in the document; `stored_moved_by` is how far the texts of the
  // model they came from move in the store.
  void append(const EntitySetMap& later, std::uint32_t stored_moved_by);
  // Builds the index over every set added so far; find() and size() answer from it.
  void index();
  std::optional<EdmxText> find(std::string_view key) const;
  // The number of keys, once indexed.
  std::size_t size() const { return count_; }
  // Every entry, keys in byte order, once indexed: for looking at a model, not for the scan.
  std::vector<std::pair<std::string_view, EdmxText>> entries_in_key_order() const;
  // The slots that building the index and every find() so far have looked at: the index's work.
  std::size_t slots_probed() const { return slots_probed_; }

 private:
  struct Set {
    std::string_view key;  // in the document or the store, both stable
    EdmxText set_name;
  };
  // The slot that holds `key`, or the free one where it would go.
  std::size_t slot_of(std::string_view key) const;

  std::vector<Set> sets_;  // in document order
  // 0 for a free slot, else one more than the position in sets_ of the last set with its key.
  std::vector<std::uint32_t> slots_;
  std::size_t count_ = 0;
  KeyedHashKey hash_key_;
  mutable std::size_t slots_probed_ = 0;
};

class EdmxEntityModel {
 public:
  explicit EdmxEntityModel(std::string_view document) : document_(document) {}

  std::vector<EdmxEntityType> entity_types;  // in the order in which they were finished
  std::vector<EdmxMembers> member_lists;     // of the types with members, in the same order
  std::vector<EdmxProperty> properties;
  std::vector<EdmxNavigationProperty> navigation_properties;
  std::vector<EdmxText> keys;
  EntitySetMap entity_sets;

  std::string_view text(EdmxText text) const {
    return text.stored ? store_.at(text.offset, text.length)
                       : std::string_view(document_.data() + text.offset, text.length);
  }
  // A slice of the document as a text of the model; `plain` when its JSON string needs no escape.
  EdmxText document_text(std::string_view slice, bool plain) const;
  // A text of its own, kept in the store.
  EdmxText stored_text(std::string_view text);
  // Joins on the model of the same document's text that follows this model's: its entity types are
  // finished after these, its members follow these, and its entity sets are inserted over these.
  void append(EdmxEntityModel&& later);

  // None for a type without members.
  EdmxMembers* members_of(const EdmxEntityType& type) {
    return type.members == EdmxEntityType::kNoMembers ? nullptr : &member_lists[type.members];
  }
  std::span<EdmxProperty> properties_of(const EdmxEntityType& type) {
    return span_of(properties, members_or_none(type).properties);
  }
  std::span<const EdmxProperty> properties_of(const EdmxEntityType& type) const {
    return span_of(properties, members_or_none(type).properties);
  }
  std::span<EdmxNavigationProperty> navigation_properties_of(const EdmxEntityType& type) {
    return span_of(navigation_properties, members_or_none(type).navigation_properties);
  }
  std::span<const EdmxNavigationProperty> navigation_properties_of(const EdmxEntityType& type) const {
    return span_of(navigation_properties, members_or_none(type).navigation_properties);
  }
  std::span<const EdmxText> keys_of(const EdmxEntityType& type) const {
    return span_of(keys, members_or_none(type).keys);
  }

 private:
  EdmxMembers members_or_none(const EdmxEntityType& type) const {
    return type.members == EdmxEntityType::kNoMembers ? EdmxMembers{} : member_lists[type.members];
  }
  template <class T>
  static std::span<T> span_of(std::vector<T>& list, EdmxRange range) {
    return std::span<T>(list.data() + range.begin, range.size());
  }
  template <class T>
  static std::span<const T> span_of(const std::vector<T>& list, EdmxRange range) {
    return std::span<const T>(list.data() + range.begin, range.size());
  }

  std::string_view document_;
  EdmxTextStore store_;
};

// The largest document whose slices an EdmxText can name; the fetch never hands on more than 16 MiB.
inline constexpr std::size_t kMaxEdmxDocumentBytes = (std::size_t{1} << 30) - 1;

// One forward pass over the document; the first reader or attribute fault ends it with an xml_parse
// failure, and so does a document over kMaxEdmxDocumentBytes. A large document is read in two parts at
// once, split before an entity type about halfway (find_split_point).
std::expected<EdmxEntityModel, MetadataBuildFailure> read_entity_model(std::string_view document_text);

// The same model, read with the text from `split` on read at the same time on a second thread. The two
// parts are joined when the first part's reading ends exactly at `split` with no entity type open and
// the second part's end tags match the elements left open; otherwise the first part's reading goes on
// through the rest, and the second part is told to stop. So the outcome is always that of one pass,
// wherever the split lies, and its cost at most that of reading the second part twice.
std::expected<EdmxEntityModel, MetadataBuildFailure> read_entity_model_split(std::string_view document_text,
                                                                             std::size_t split);

// Where read_entity_model splits a document, and what finding that place looked at.
struct EdmxSplitSearch {
  std::size_t split = std::string_view::npos;  // npos: read in one pass
  std::size_t bytes_searched = 0;              // the stretch searched for the element's name
  std::size_t probes = 0;                      // tags read to see whether they start an entity type
  std::size_t probe_bytes = 0;                 // the most text those reads were given, together
};

// Below this a second thread costs more than it saves.
inline constexpr std::size_t kSplitDocumentBytes = std::size_t{4} << 20;
// The split search reads this many tags at most, each within this much text: a middle full of names
// that look like the element's costs it a few dozen kilobytes, never a read per name.
inline constexpr std::size_t kSplitProbes = 16;
inline constexpr std::size_t kSplitProbeBytes = 4096;

// The start of an entity type's start tag from the middle of a document of `smallest` bytes or more on,
// not far past it: a byte search for the name over that stretch, then a one-event read of a few of the
// tags that it finds there, each within a few kilobytes of text. npos when none of those is one.
EdmxSplitSearch find_split_point(std::string_view document_text, std::size_t smallest = kSplitDocumentBytes);

// The most open elements, and the most end tags of elements opened before its start, that the second
// part holds before it gives up: more than a publication nests, so such a part could not be joined.
inline constexpr std::size_t kLaterPartMostOpen = 64;

// The second part of a two-part reading: the model of the text from `from` on, read as though no
// element were open there, and the end tags that closed elements opened before it. It gives up, with no
// model, once it holds more than kLaterPartMostOpen of either, or once `stop` is set; `read_to` is where
// its reading ended.
struct EdmxLaterPart {
  std::optional<EdmxEntityModel> model;
  std::vector<std::string_view> closed_before_start;
  std::size_t read_to = 0;
};
std::expected<EdmxLaterPart, MetadataBuildFailure> read_later_part(std::string_view document_text,
                                                                   std::size_t from,
                                                                   const std::atomic<bool>& stop);

// Trims, then unwraps "Collection(...)" as often as it encloses the whole text: always a slice of `text`.
std::string_view normalize_type_name(std::string_view text);

// False only for "false" in any ASCII case, without blanks around it.
bool parse_nullable(std::string_view text);

}  // namespace velmorant
