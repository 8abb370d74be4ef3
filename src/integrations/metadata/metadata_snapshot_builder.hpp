#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "integrations/metadata/metadata_build_failure.hpp"
#include "integrations/metadata/metadata_snapshot.hpp"
#include "support/int128.hpp"

namespace velmorant {

// Where a scanned snapshot says it was read: the service root is both its endpoint and its service
// document's URL; auth_ref and correlation_id are carried as given.
MetadataSource scanned_metadata_source(std::string_view service_root_url, std::string_view metadata_url,
                                       std::optional<std::string> auth_ref,
                                       std::optional<std::string> correlation_id);

// Turns a decoded $metadata text into a finished snapshot: reads the entity model, classifies and sorts
// the objects, sorts the warnings and stamps the schema hash and snapshot id. `service_root_url` becomes
// both `endpoint` and `serviceDocumentUrl` of the source; auth_ref and correlation_id are carried as
// given. Depends on its arguments alone (no clock, file or network).
std::expected<MetadataSnapshot, MetadataBuildFailure> build_metadata_snapshot(
    std::string_view service_root_url, std::string_view metadata_url, std::optional<std::string> auth_ref,
    std::optional<std::string> correlation_id, std::string_view document_text, u128 collected_at_unix_ms);

// The same snapshot as its compact text, the scan's success reply, written straight from the model read
// out of the document: byte for byte the text of the snapshot above.
std::expected<std::string, MetadataBuildFailure> build_metadata_snapshot_reply(const MetadataSource& source,
                                                                               std::string_view document_text,
                                                                               u128 collected_at_unix_ms);

}  // namespace velmorant
