#pragma once

// One GET of a publication's service document or $metadata document, with the status, size and retry
// rules of the scan.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "integrations/metadata/metadata_scan_error.hpp"
#include "platform/http_client.hpp"

namespace velmorant {

inline constexpr std::uint64_t kMaxODataDocumentBytes = 16777216;

// The body as it came (bytes, not decoded), or the kind's error.
std::expected<std::string, MetadataScanError> fetch_odata_document(std::string_view url, HttpClient& client,
                                                                   ODataDocumentKind kind);

// 408, 429 and 5xx are worth another try; every other refused status is not.
bool is_retryable_status(int status);

}  // namespace velmorant
