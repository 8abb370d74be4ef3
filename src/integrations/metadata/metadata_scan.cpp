#include "integrations/metadata/metadata_scan.hpp"

#include <string>
#include <utility>

#include "integrations/metadata/metadata_snapshot_builder.hpp"
#include "integrations/metadata/odata_document_fetch.hpp"
#include "platform/heap_release.hpp"
#include "support/clock.hpp"
#include "support/return_if_error.hpp"
#include "support/text.hpp"

namespace velmorant {
namespace {

// The source and the $metadata body of a publication that passed the gates and answered both requests.
struct FetchedMetadata {
  MetadataSource source;
  std::string body;
};

std::expected<FetchedMetadata, MetadataScanError> fetch_metadata(ScanMetadataRequest request,
                                                                 const HttpClientFactory& make_client) {
  VELMORANT_ASSIGN_OR_RETURN(auto endpoint, normalize_endpoint(request.endpoint));
  VELMORANT_RETURN_IF_ERROR(validate_auth_ref(request.auth_ref));
  VELMORANT_ASSIGN_OR_RETURN(auto timeout, resolve_timeout(request.timeout_ms));

  HttpClientOptions options;
  options.total_timeout = timeout;
  auto client = make_client(options);
  if (!client || !*client) return std::unexpected(http_client_unavailable_error());

  FetchedMetadata fetched{
      scanned_metadata_source(endpoint.service_root.href(), endpoint.metadata.href(),
                              std::move(request.auth_ref), std::move(request.correlation_id)),
      {}};
  // The service document only proves that the root answers; its body is dropped unread.
  VELMORANT_RETURN_IF_ERROR(
      fetch_odata_document(fetched.source.endpoint, **client, ODataDocumentKind::ServiceDocument));
  VELMORANT_ASSIGN_OR_RETURN(
      fetched.body, fetch_odata_document(fetched.source.metadata_url, **client, ODataDocumentKind::Metadata));
  return fetched;
}

// The body is checked where it lies and becomes the text unchanged; nothing is replaced or skipped.
std::expected<void, MetadataScanError> check_utf8(const std::string& body) {
  if (!is_valid_utf8(body)) return std::unexpected(metadata_not_utf8_error());
  return {};
}

}  // namespace

std::expected<MetadataSnapshot, MetadataScanError> scan_metadata(ScanMetadataRequest request,
                                                                 const HttpClientFactory& make_client) {
  // Refused or not, what the scan freed goes back once no scan has run for a while: the next scan finds
  // those pages instead of touching fresh ones.
  const HeapInUse heap_in_use;
  VELMORANT_ASSIGN_OR_RETURN(auto fetched, fetch_metadata(std::move(request), make_client));
  VELMORANT_RETURN_IF_ERROR(check_utf8(fetched.body));
  const u128 collected_at = unix_millis_now();
  MetadataSource& source = fetched.source;
  auto snapshot = build_metadata_snapshot(source.endpoint, source.metadata_url, std::move(source.auth_ref),
                                          std::move(source.correlation_id), fetched.body, collected_at);
  if (!snapshot) return std::unexpected(to_metadata_scan_error(snapshot.error()));
  return std::move(*snapshot);
}

std::expected<std::string, MetadataScanError> scan_metadata_reply(ScanMetadataRequest request,
                                                                  const HttpClientFactory& make_client) {
  const HeapInUse heap_in_use;
  VELMORANT_ASSIGN_OR_RETURN(auto fetched, fetch_metadata(std::move(request), make_client));
  return metadata_reply_from_body(fetched.source, std::move(fetched.body));
}

std::expected<std::string, MetadataScanError> metadata_reply_from_body(const MetadataSource& source,
                                                                       std::string body) {
  VELMORANT_RETURN_IF_ERROR(check_utf8(body));
  const u128 collected_at = unix_millis_now();
  auto reply = build_metadata_snapshot_reply(source, body, collected_at);
  if (!reply) return std::unexpected(to_metadata_scan_error(reply.error()));
  return std::move(*reply);
}

}  // namespace velmorant
