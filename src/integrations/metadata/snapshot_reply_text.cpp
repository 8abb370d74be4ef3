#include "integrations/metadata/snapshot_reply_text.hpp"

#include <tuple>
#include <type_traits>
#include <utility>

#include "platform/heap_release.hpp"
#include "support/json_record.hpp"
#include "support/json_write.hpp"

namespace velmorant {

namespace {

// Freed records go back to the system after about this much reply text: often enough that the reply
// grows into the pages the records gave up, seldom enough that the trimming costs little.
constexpr std::size_t kReleaseEvery = std::size_t{1} << 20;

// The exact length of the snapshot's text with an empty warnings list, from its parts: the objects one at
// a time through a small scratch buffer, everything else with the lists left empty.
std::size_t reply_text_size_without_warnings(const MetadataSnapshot& snapshot) {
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
  for (const MetadataObject& object : snapshot.objects) size += text_size(object);
  if (!snapshot.objects.empty()) size += snapshot.objects.size() - 1;  // the commas between them
  return size;
}

// The warnings' text, taken out first: their texts lie between the objects' records in memory, and while
// they live, no page of those records could be given back.
std::string take_warnings_text(std::vector<std::string>& warnings) {
  std::string text = to_json_text(warnings);
  std::vector<std::string>().swap(warnings);
  release_free_heap_pages();
  return text;
}

// The objects' array, each object let go once its text is written; the pages they free go back to the
// system as the text grows, so the reply takes their place instead of adding to them.
void write_objects_releasing(JsonWriter& writer, const std::string& out,
                             std::vector<MetadataObject>& objects) {
  writer.begin_array();
  std::size_t released_at = out.size();
  for (MetadataObject& object : objects) {
    write_json(writer, object);
    // Moved out, not assigned over: an assigned empty text would keep its old buffer.
    { const MetadataObject released = std::move(object); }
    if (out.size() - released_at >= kReleaseEvery) {
      release_free_heap_pages();
      released_at = out.size();
    }
  }
  writer.end_array();
  std::vector<MetadataObject>().swap(objects);
}

}  // namespace

std::string metadata_snapshot_reply_text(MetadataSnapshot snapshot) {
  const std::string warnings_text = take_warnings_text(snapshot.warnings);
  std::string text;
  // The warnings' text stands where the empty list's "[]" was counted.
  text.reserve(reply_text_size_without_warnings(snapshot) - 2 + warnings_text.size());

  JsonWriter writer(text);
  writer.begin_object();
  std::apply(
      [&](const auto&... field) {
        auto write_field = [&](const auto& field_description) {
          auto& member = snapshot.*(field_description.member);
          writer.key(field_description.key);
          if constexpr (std::is_same_v<std::remove_cvref_t<decltype(member)>, std::vector<MetadataObject>>) {
            write_objects_releasing(writer, text, member);
          } else if constexpr (std::is_same_v<std::remove_cvref_t<decltype(member)>,
                                              std::vector<std::string>>) {
            writer.written_value(warnings_text);
          } else {
            write_json(writer, member);
          }
        };
        (write_field(field), ...);
      },
      RecordDescription<MetadataSnapshot>::fields);
  writer.end_object();
  return text;
}

}  // namespace velmorant
