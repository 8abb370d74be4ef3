// Any text through the EDMX reader alone, without a thread, so that thousands of inputs a second reach
// it: the entity model read in one pass and looked up, the split search on the text however small it is,
// and the second part's reading from the split it finds (or from the tag that the first byte picks). The
// pull reader's own promises, the whole scan and the two parts joined are the edmx target's.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "integrations/metadata/edmx_reader.hpp"
#include "integrations/metadata/xml_pull_reader.hpp"

namespace {

// Every finished type's members lie inside the lists, and every set a type's name finds is one read.
void check_model(const velmorant::EdmxEntityModel& model) {
  for (const velmorant::EdmxEntityType& type : model.entity_types) {
    if (type.members != velmorant::EdmxEntityType::kNoMembers) {
      if (type.members >= model.member_lists.size()) std::abort();
      const velmorant::EdmxMembers& members = model.member_lists[type.members];
      if (members.properties.begin > members.properties.end ||
          members.properties.end > model.properties.size() ||
          members.navigation_properties.begin > members.navigation_properties.end ||
          members.navigation_properties.end > model.navigation_properties.size() ||
          members.keys.begin > members.keys.end || members.keys.end > model.keys.size())
        std::abort();
    }
    (void)model.entity_sets.find(model.text(type.name));
  }
  std::size_t entries = 0;
  for (const auto& [key, name] : model.entity_sets.entries_in_key_order()) {
    const auto found = model.entity_sets.find(key);
    if (!found || model.text(*found) != model.text(name)) std::abort();
    ++entries;
  }
  if (entries != model.entity_sets.size()) std::abort();
}

// A split found lies where the search may look, at an entity type's start tag, within the probes' bounds.
void check_split(std::string_view text, const velmorant::EdmxSplitSearch& search) {
  if (search.probes > velmorant::kSplitProbes ||
      search.probe_bytes > search.probes * velmorant::kSplitProbeBytes)
    std::abort();
  if (search.split == std::string_view::npos) return;
  if (search.split + 1 < text.size() / 2 - std::min(text.size() / 2, std::size_t{64}) ||
      search.split > text.size() / 2 + text.size() / 8)
    std::abort();
  auto event = velmorant::XmlPullReader::starting_at(text, search.split).next();
  if (!event ||
      (event->kind != velmorant::XmlEventKind::start_tag &&
       event->kind != velmorant::XmlEventKind::empty_element_tag) ||
      event->tag.local_name != "EntityType")
    std::abort();
}

// The second part gives up before it holds more than its bound, and never reads past the text.
void check_later_part(std::string_view text, std::size_t from) {
  const std::atomic<bool> stop{false};
  auto later = velmorant::read_later_part(text, from, stop);
  if (!later) return;
  if (later->read_to > text.size() || later->closed_before_start.size() > velmorant::kLaterPartMostOpen + 1)
    std::abort();
  if (later->model) check_model(*later->model);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto model = velmorant::read_entity_model_split(text, std::string_view::npos)) check_model(*model);

  const velmorant::EdmxSplitSearch search = velmorant::find_split_point(text, 0);
  check_split(text, search);
  if (text.empty()) return 0;
  const std::size_t from = search.split != std::string_view::npos
                               ? search.split
                               : text.find('<', text.size() * static_cast<unsigned char>(text[0]) / 256);
  if (from != std::string_view::npos) check_later_part(text, from);
  return 0;
}
