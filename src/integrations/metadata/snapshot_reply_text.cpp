#include "integrations/metadata/snapshot_reply_text.hpp"

#include "support/json_record.hpp"
#include "support/json_write.hpp"

namespace velmorant {

namespace {

// The exact length of the snapshot's text, from its parts: the lists' elements one at a time through a
// small scratch buffer, everything else with the lists left empty.
std::size_t reply_text_size(const MetadataSnapshot& snapshot) {
  std::string scratch;
  auto text_size = [&scratch](const auto& value) {
    scratch.clear();
    JsonWriter writer(scratch);
    write_json(writer, value);
    return scratch.size();
  };
  const MetadataSnapshot without_lists{
      snapshot.snapshot_id, snapshot.source, snapshot.collected_at_unix_ms, snapshot.schema_hash, {}, {}};
  std::size_t size = text_size(without_lists);
  auto add_elements = [&](const auto& list) {
    for (const auto& element : list) size += text_size(element);
    if (!list.empty()) size += list.size() - 1;  // the commas between them
  };
  add_elements(snapshot.objects);
  add_elements(snapshot.warnings);
  return size;
}

}  // namespace

std::string metadata_snapshot_reply_text(const MetadataSnapshot& snapshot) {
  std::string text;
  text.reserve(reply_text_size(snapshot));
  JsonWriter writer(text);
  write_json(writer, snapshot);
  return text;
}

}  // namespace velmorant
