#pragma once

// The input of the metadata scan and the three gates it passes before any network traffic: the endpoint,
// the credential reference and the time-out.

#include <array>
#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "integrations/metadata/metadata_scan_error.hpp"
#include "support/json_record.hpp"
#include "support/json_value.hpp"
#include "support/url.hpp"

namespace velmorant {

inline constexpr std::uint64_t kDefaultScanTimeoutMs = 10000;
inline constexpr std::uint64_t kMaxScanTimeoutMs = 120000;

// Tested in this order on an ASCII lower-cased copy.
inline constexpr std::array<std::string_view, 11> kMetadataSecretMarkers{
    "api_key",   "authorization:", "bearer ",      "secret=",          "usr=", "user=", "pwd=",
    "password=", "token=",         "access_token", "connectionstring="};

struct ScanMetadataRequest {
  std::string endpoint;
  // An opaque reference to a credential kept elsewhere; never sent, only handed back in the snapshot.
  std::optional<std::string> auth_ref;
  std::optional<std::uint64_t> timeout_ms;
  std::optional<std::string> correlation_id;
};

template <>
struct RecordDescription<ScanMetadataRequest> {
  static constexpr std::string_view name = "ScanMetadataRequest";
  static constexpr auto fields = std::tuple{required("endpoint", &ScanMetadataRequest::endpoint),
                                            optional("authRef", &ScanMetadataRequest::auth_ref),
                                            optional("timeoutMs", &ScanMetadataRequest::timeout_ms),
                                            optional("correlationId", &ScanMetadataRequest::correlation_id)};
};

// The canonical service root (its path ends in "/") and the $metadata URL joined to it.
struct NormalizedEndpoint {
  Url service_root;
  Url metadata;
};

// The object form or the four-element array form; the reader's message on failure.
std::expected<ScanMetadataRequest, std::string> deserialize_scan_metadata_request(const JsonValue& value);

std::expected<NormalizedEndpoint, MetadataScanError> normalize_endpoint(std::string_view endpoint);
std::string normalize_service_root_path(std::string_view path);
std::expected<void, MetadataScanError> validate_auth_ref(const std::optional<std::string>& auth_ref);
std::expected<std::chrono::milliseconds, MetadataScanError> resolve_timeout(
    std::optional<std::uint64_t> timeout_ms);
bool contains_secret_markers(std::string_view text);

}  // namespace velmorant
