#include "integrations/metadata/metadata_snapshot_builder.hpp"

#include <algorithm>
#include <utility>

#include "integrations/metadata/edmx_reader.hpp"
#include "integrations/metadata/entity_classification.hpp"
#include "integrations/metadata/schema_hash.hpp"

namespace velmorant {
namespace {

void sort_unique(std::vector<std::string>& texts) {
  std::sort(texts.begin(), texts.end());
  texts.erase(std::unique(texts.begin(), texts.end()), texts.end());
}

// `owned_text`, when given, holds `document_text` and is emptied once the model is read.
std::expected<MetadataSnapshot, MetadataBuildFailure> build(
    std::string_view service_root_url, std::string_view metadata_url, std::optional<std::string> auth_ref,
    std::optional<std::string> correlation_id, std::string_view document_text, std::string* owned_text,
    u128 collected_at_unix_ms) {
  auto model = read_entity_model(document_text);
  if (owned_text) std::string().swap(*owned_text);
  if (!model) return std::unexpected(std::move(model.error()));

  MetadataSnapshot snapshot;
  snapshot.objects.reserve(model->entity_types.size());
  for (EdmxEntityType& entity_type : model->entity_types) {
    auto object = classify_entity_type(std::move(entity_type), model->entity_sets, snapshot.warnings);
    if (object) snapshot.objects.push_back(std::move(*object));
  }
  model->entity_types = {};
  model->entity_sets.clear();
  sort_metadata_objects(snapshot.objects);
  if (snapshot.objects.empty()) return std::unexpected(empty_metadata_failure());
  sort_unique(snapshot.warnings);

  // The hash input takes the objects for the moment of writing; no copy of the model is made.
  SchemaHashInput hash_input{std::move(snapshot.objects)};
  snapshot.schema_hash = schema_hash(hash_input);
  snapshot.objects = std::move(hash_input.objects);
  snapshot.snapshot_id = snapshot_id_for(snapshot.schema_hash);
  snapshot.source = {std::string(service_root_url), std::string(service_root_url), std::string(metadata_url),
                     std::move(auth_ref), std::move(correlation_id)};
  snapshot.collected_at_unix_ms = collected_at_unix_ms;
  return snapshot;
}

}  // namespace

std::expected<MetadataSnapshot, MetadataBuildFailure> build_metadata_snapshot(
    std::string_view service_root_url, std::string_view metadata_url, std::optional<std::string> auth_ref,
    std::optional<std::string> correlation_id, std::string_view document_text, u128 collected_at_unix_ms) {
  return build(service_root_url, metadata_url, std::move(auth_ref), std::move(correlation_id), document_text,
               nullptr, collected_at_unix_ms);
}

std::expected<MetadataSnapshot, MetadataBuildFailure> build_metadata_snapshot_releasing_document(
    std::string_view service_root_url, std::string_view metadata_url, std::optional<std::string> auth_ref,
    std::optional<std::string> correlation_id, std::string document_text, u128 collected_at_unix_ms) {
  return build(service_root_url, metadata_url, std::move(auth_ref), std::move(correlation_id), document_text,
               &document_text, collected_at_unix_ms);
}

}  // namespace velmorant
