#include "integrations/metadata/metadata_scan.hpp"

#include <string>
#include <utility>

#include "integrations/metadata/metadata_snapshot_builder.hpp"
#include "integrations/metadata/odata_document_fetch.hpp"
#include "platform/heap_release.hpp"
#include "support/clock.hpp"
#include "support/text.hpp"

namespace velmorant {

std::expected<MetadataSnapshot, MetadataScanError> scan_metadata(ScanMetadataRequest request,
                                                                 const HttpClientFactory& make_client) {
  // Refused or not, what the scan freed goes back once no scan has run for a while: the next scan finds
  // those pages instead of touching fresh ones.
  const HeapInUse heap_in_use;
  auto endpoint = normalize_endpoint(request.endpoint);
  if (!endpoint) return std::unexpected(std::move(endpoint.error()));
  if (auto auth_ref = validate_auth_ref(request.auth_ref); !auth_ref)
    return std::unexpected(std::move(auth_ref.error()));
  auto timeout = resolve_timeout(request.timeout_ms);
  if (!timeout) return std::unexpected(std::move(timeout.error()));

  HttpClientOptions options;
  options.total_timeout = *timeout;
  auto client = make_client(options);
  if (!client || !*client) return std::unexpected(http_client_unavailable_error());

  const std::string service_root_url = endpoint->service_root.href();
  const std::string metadata_url = endpoint->metadata.href();
  // The service document only proves that the root answers; its body is dropped unread.
  if (auto service_document =
          fetch_odata_document(service_root_url, **client, ODataDocumentKind::ServiceDocument);
      !service_document)
    return std::unexpected(std::move(service_document.error()));
  auto metadata = fetch_odata_document(metadata_url, **client, ODataDocumentKind::Metadata);
  if (!metadata) return std::unexpected(std::move(metadata.error()));
  client->reset();

  // The text takes over the body's buffer; nothing is replaced or skipped.
  std::string text = std::move(*metadata);
  if (!is_valid_utf8(text)) return std::unexpected(metadata_not_utf8_error());

  const u128 collected_at = unix_millis_now();
  // The builder releases the text once it has read it: the objects and the reply need the room.
  auto snapshot = build_metadata_snapshot_releasing_document(
      service_root_url, metadata_url, std::move(request.auth_ref), std::move(request.correlation_id),
      std::move(text), collected_at);
  if (!snapshot) return std::unexpected(to_metadata_scan_error(snapshot.error()));
  return std::move(*snapshot);
}

}  // namespace velmorant
