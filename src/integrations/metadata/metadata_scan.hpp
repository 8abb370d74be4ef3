#pragma once

// The body of the "scan_metadata" command: the gates, one HTTP client for both documents, the strict
// UTF-8 decoding of $metadata and the snapshot built from it.

#include <expected>
#include <optional>
#include <string>

#include "integrations/metadata/metadata_scan_error.hpp"
#include "integrations/metadata/metadata_snapshot.hpp"
#include "integrations/metadata/scan_request.hpp"
#include "platform/http_client.hpp"

namespace velmorant {

// Each call builds its own client through `make_client` (libcurl unless a test says otherwise) and keeps
// nothing afterwards; several calls may run at once.
std::expected<MetadataSnapshot, MetadataScanError> scan_metadata(
    ScanMetadataRequest request, const HttpClientFactory& make_client = make_http_client);

// The same scan answered as the command answers it: the snapshot's compact text, written once from the
// document without building the snapshot's records.
std::expected<std::string, MetadataScanError> scan_metadata_reply(
    ScanMetadataRequest request, const HttpClientFactory& make_client = make_http_client);

// Everything the scan does once $metadata has arrived: the strict UTF-8 check, the clock, the snapshot
// and its reply text. The body is the document's text from here on and lives until the reply is written.
// `source` is the snapshot's (scanned_metadata_source).
std::expected<std::string, MetadataScanError> metadata_reply_from_body(const MetadataSource& source,
                                                                       std::string body);

}  // namespace velmorant
