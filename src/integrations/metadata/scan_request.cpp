/*
 * Checks a scan request before any traffic is sent. The endpoint is trimmed, screened for secret
 * markers, parsed, and limited to http or https without user info, query or fragment. Its path is
 * then made canonical and the $metadata URL is resolved from it. An auth reference is optional but
 * may not be blank or look like a secret, and a time-out must fall within 1 to kMaxScanTimeoutMs.
 */
#include "integrations/metadata/scan_request.hpp"

#include "support/credential_screen.hpp"
#include "support/text.hpp"

namespace velmorant {

namespace {

constexpr std::string_view kMetadataSegment = "$metadata";

std::string_view without_trailing_slashes(std::string_view path) {
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  return path;
}

}  // namespace

std::expected<ScanMetadataRequest, std::string> deserialize_scan_metadata_request(const JsonValue& value) {
  return read_json<ScanMetadataRequest>(value);
}

bool contains_secret_markers(std::string_view text) {
  return is_credential_like(text, kMetadataSecretMarkers);
}

// For example, "/odata/v4/$metadata/" loses its slash, then "/$metadata", giving "/odata/v4/";
// "/$metadata" and "$metadata" both give "/".
std::string normalize_service_root_path(std::string_view path) {
  std::string_view rest = without_trailing_slashes(path);
  if (rest.empty()) return "/";
  // One whole trailing "$metadata" segment goes; "x$metadata" or "$Metadata" stay.
  if (rest.size() >= kMetadataSegment.size() + 1 && rest.ends_with(kMetadataSegment) &&
      rest[rest.size() - kMetadataSegment.size() - 1] == '/') {
    if (rest.size() == kMetadataSegment.size() + 1) return "/";
    rest.remove_suffix(kMetadataSegment.size() + 1);
  } else if (rest == kMetadataSegment) {
    return "/";
  }
  // Slashes left before the removed segment go too, so "/a//$metadata" becomes "/a/" and not
  // "/a//".
  rest = without_trailing_slashes(rest);
  return std::string{rest} + "/";
}

std::expected<NormalizedEndpoint, MetadataScanError> normalize_endpoint(std::string_view endpoint) {
  const std::string_view trimmed = trim_unicode_whitespace(endpoint);
  if (trimmed.empty()) return std::unexpected(empty_endpoint_error());
  // The screen sees the raw text, before parsing can decode or move anything.
  if (contains_secret_markers(trimmed)) return std::unexpected(endpoint_secret_error());
  auto parsed = parse_url(trimmed);
  if (!parsed) return std::unexpected(endpoint_not_url_error());
  Url service_root = std::move(*parsed);
  if (service_root.scheme() != "http" && service_root.scheme() != "https")
    return std::unexpected(endpoint_scheme_error());
  if (!service_root.username().empty() || !service_root.password().empty())
    return std::unexpected(endpoint_credentials_error());
  if (service_root.query() || service_root.fragment()) return std::unexpected(endpoint_query_error());
  service_root.set_pathname(normalize_service_root_path(service_root.pathname()));
  // The root path ends in "/", so the relative "$metadata" is appended to it instead of replacing
  // its last segment.
  auto metadata = parse_url(kMetadataSegment, &service_root);
  if (!metadata) return std::unexpected(endpoint_not_normalized_error());
  return NormalizedEndpoint{std::move(service_root), std::move(*metadata)};
}

std::expected<void, MetadataScanError> validate_auth_ref(const std::optional<std::string>& auth_ref) {
  // An absent reference passes, but one that is present and blank or whitespace fails.
  if (!auth_ref) return {};
  const std::string_view trimmed = trim_unicode_whitespace(*auth_ref);
  if (trimmed.empty()) return std::unexpected(empty_auth_ref_error());
  if (contains_secret_markers(trimmed)) return std::unexpected(auth_ref_secret_error());
  return {};
}

std::expected<std::chrono::milliseconds, MetadataScanError> resolve_timeout(
    std::optional<std::uint64_t> timeout_ms) {
  if (!timeout_ms) return std::chrono::milliseconds{kDefaultScanTimeoutMs};
  // Zero is refused and 120000 is accepted, so the cast below always fits.
  if (*timeout_ms < 1 || *timeout_ms > kMaxScanTimeoutMs)
    return std::unexpected(timeout_out_of_range_error(kMaxScanTimeoutMs));
  return std::chrono::milliseconds{static_cast<std::chrono::milliseconds::rep>(*timeout_ms)};
}

}  // namespace velmorant
