/*
 * Reads a $metadata document into an entity model, classifies its entity types, and turns the
 * result either into a MetadataSnapshot value or straight into that snapshot's reply text. Both
 * forms start with classify_document, so a read failure or a document with no objects fails them
 * in the same way. The value form converts each classified object, hashes the converted list,
 * derives the snapshot id from that hash and only then moves the list into the snapshot. The reply
 * form passes the model and the classification to the text writer, which computes the hash itself.
 */
#include "integrations/metadata/metadata_snapshot_builder.hpp"

#include <utility>

#include "integrations/metadata/edmx_reader.hpp"
#include "integrations/metadata/entity_classification.hpp"
#include "integrations/metadata/schema_hash.hpp"
#include "integrations/metadata/snapshot_reply_text.hpp"
#include "support/return_if_error.hpp"

namespace velmorant {
namespace {

// The model is kept with the classification because classified objects only point into it, by
// entity type index and by text handles that the model resolves.
struct ClassifiedDocument {
  EdmxEntityModel model;
  ClassifiedModel classified;
};

// The steps that both forms share: the model read, every type classified, the objects and warnings in
// snapshot order; a document that gives no object is empty metadata.
std::expected<ClassifiedDocument, MetadataBuildFailure> classify_document(std::string_view document_text) {
  VELMORANT_ASSIGN_OR_RETURN(EdmxEntityModel model, read_entity_model(document_text));
  ClassifiedModel classified = classify_entity_types(model);
  if (classified.objects.empty()) return std::unexpected(empty_metadata_failure());
  return ClassifiedDocument{std::move(model), std::move(classified)};
}

}  // namespace

MetadataSource scanned_metadata_source(std::string_view service_root_url, std::string_view metadata_url,
                                       std::optional<std::string> auth_ref,
                                       std::optional<std::string> correlation_id) {
  return {.endpoint = std::string(service_root_url),
          .service_document_url = std::string(service_root_url),
          .metadata_url = std::string(metadata_url),
          .auth_ref = std::move(auth_ref),
          .correlation_id = std::move(correlation_id)};
}

std::expected<MetadataSnapshot, MetadataBuildFailure> build_metadata_snapshot(
    std::string_view service_root_url, std::string_view metadata_url, std::optional<std::string> auth_ref,
    std::optional<std::string> correlation_id, std::string_view document_text, u128 collected_at_unix_ms) {
  VELMORANT_ASSIGN_OR_RETURN(ClassifiedDocument document, classify_document(document_text));
  SchemaHashInput hash_input;
  // One converted object per classified object, kept in classification order, since that order is
  // what gets hashed.
  hash_input.objects.reserve(document.classified.objects.size());
  for (const ClassifiedObject& object : document.classified.objects) {
    hash_input.objects.push_back(to_metadata_object(document.model, object));
  }

  MetadataSnapshot snapshot;
  snapshot.schema_hash = schema_hash(hash_input);
  // The id is cut from the hash, so it must be set after the hash.
  snapshot.snapshot_id = snapshot_id_for(snapshot.schema_hash);
  snapshot.source =
      scanned_metadata_source(service_root_url, metadata_url, std::move(auth_ref), std::move(correlation_id));
  snapshot.collected_at_unix_ms = collected_at_unix_ms;
  // Moved only after hashing; moving it earlier would leave the hash with an empty list.
  snapshot.objects = std::move(hash_input.objects);
  snapshot.warnings = warnings_of(document.model, document.classified);
  return snapshot;
}

std::expected<std::string, MetadataBuildFailure> build_metadata_snapshot_reply(const MetadataSource& source,
                                                                               std::string_view document_text,
                                                                               u128 collected_at_unix_ms) {
  VELMORANT_ASSIGN_OR_RETURN(ClassifiedDocument document, classify_document(document_text));
  // No hash is computed here: the reply writer computes it while it writes the objects.
  return metadata_snapshot_reply_text(source, collected_at_unix_ms, document.model, document.classified);
}

}  // namespace velmorant
