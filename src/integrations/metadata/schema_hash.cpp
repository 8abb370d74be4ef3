#include "integrations/metadata/schema_hash.hpp"

#include "support/digest.hpp"

namespace velmorant {
namespace {

// The objects are written in sorted order, not in the order they were built, so their memory is not
// read in sequence and the writer would wait on it at every object. The field list is asked for two
// objects ahead and the out-of-line names one ahead: finding a name needs its field in cache already.
void prefetch_fields(const MetadataObject& object) {
  for (const MetadataField& field : object.fields) __builtin_prefetch(field.name.data());
}

void prefetch_field_list(const MetadataObject& object) {
  const char* begin = reinterpret_cast<const char*>(object.fields.data());
  const char* end = reinterpret_cast<const char*>(object.fields.data() + object.fields.size());
  for (const char* at = begin; at < end; at += 64) __builtin_prefetch(at);
}

}  // namespace

std::string schema_hash_input(const SchemaHashInput& input) {
  return to_json_text(input);
}

// The same bytes as schema_hash_input, fed to the digest object by object: the text of a large model
// is as long as its document, and need not sit in memory whole.
std::string schema_hash(const SchemaHashInput& input) {
  constexpr std::string_view key = std::get<0>(RecordDescription<SchemaHashInput>::fields).key;
  Sha256 digest;
  std::string piece;
  piece.append("{\"").append(key).append("\":[");
  for (std::size_t i = 0; i < input.objects.size(); ++i) {
    if (i + 2 < input.objects.size()) prefetch_field_list(input.objects[i + 2]);
    if (i + 1 < input.objects.size()) prefetch_fields(input.objects[i + 1]);
    if (i > 0) piece.push_back(',');
    JsonWriter writer(piece);
    write_json(writer, input.objects[i]);
    digest.update(piece);
    piece.clear();
  }
  piece.append("]}");
  digest.update(piece);
  return hex_digest(digest.finish());
}

std::string snapshot_id_for(std::string_view schema_hash) {
  return "metadata-" + std::string(schema_hash.substr(0, 16));
}

}  // namespace velmorant
