/*
 * Makes one GET per call and sorts its failures. A send that fails has no status and counts as
 * retryable. A refused status keeps its code and its retry flag. A body over the size cap is too
 * large; otherwise the body is returned.
 */
#include "integrations/metadata/odata_document_fetch.hpp"

#include <optional>
#include <utility>

#include "platform/body_collector.hpp"

namespace velmorant {

bool is_retryable_status(int status) {
  // For example, 503 and 429 can be retried, but 404 cannot.
  return status == 408 || status == 429 || (status >= 500 && status <= 599);
}

std::expected<std::string, MetadataScanError> fetch_odata_document(std::string_view url, HttpClient& client,
                                                                   ODataDocumentKind kind) {
  BodyCollector reply{kMaxODataDocumentBytes};
  // A GET with no header of its own, no body and nothing that identifies the user.
  const HttpRequest request{"GET", std::string{url}, {}, std::nullopt};
  if (auto sent = client.send(request, reply); !sent)
    return std::unexpected(document_unavailable_error(kind, std::nullopt, true));
  if (const int status = reply.status(); !is_success_status(status))
    return std::unexpected(
        document_unavailable_error(kind, static_cast<std::uint16_t>(status), is_retryable_status(status)));
  // Tested only after the status, so a refused reply is reported as unavailable even when its body
  // was cut short.
  if (reply.too_large()) return std::unexpected(document_too_large_error(kind));
  return reply.take_body();
}

}  // namespace velmorant
