#pragma once

// The body of the "scan_metadata" command: the gates, one HTTP client for both documents, the strict
// UTF-8 decoding of $metadata and the snapshot built from it.

#include <expected>

#include "integrations/metadata/metadata_scan_error.hpp"
#include "integrations/metadata/metadata_snapshot.hpp"
#include "integrations/metadata/scan_request.hpp"
#include "platform/http_client.hpp"

namespace velmorant {

// Each call builds its own client through `make_client` (libcurl unless a test says otherwise) and keeps
// nothing afterwards; several calls may run at once.
std::expected<MetadataSnapshot, MetadataScanError> scan_metadata(
    ScanMetadataRequest request, const HttpClientFactory& make_client = make_http_client);

}  // namespace velmorant
