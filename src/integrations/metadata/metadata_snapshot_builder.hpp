#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "integrations/metadata/metadata_build_failure.hpp"
#include "integrations/metadata/metadata_snapshot.hpp"
#include "support/int128.hpp"

namespace velmorant {

// Turns a decoded $metadata text into a finished snapshot: reads the entity model, classifies and sorts
// the objects, sorts the warnings and stamps the schema hash and snapshot id. `service_root_url` becomes
// both `endpoint` and `serviceDocumentUrl` of the source; auth_ref and correlation_id are carried as
// given. Depends on its arguments alone (no clock, file or network).
std::expected<MetadataSnapshot, MetadataBuildFailure> build_metadata_snapshot(
    std::string_view service_root_url, std::string_view metadata_url, std::optional<std::string> auth_ref,
    std::optional<std::string> correlation_id, std::string_view document_text, u128 collected_at_unix_ms);

// The same from a document it takes over: the text is released as soon as the entity model has been
// read, so a large document never lives beside the finished objects.
std::expected<MetadataSnapshot, MetadataBuildFailure> build_metadata_snapshot_releasing_document(
    std::string_view service_root_url, std::string_view metadata_url, std::optional<std::string> auth_ref,
    std::optional<std::string> correlation_id, std::string document_text, u128 collected_at_unix_ms);

}  // namespace velmorant
