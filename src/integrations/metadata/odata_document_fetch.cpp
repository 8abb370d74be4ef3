#include "integrations/metadata/odata_document_fetch.hpp"

#include <algorithm>
#include <optional>
#include <utility>

namespace velmorant {

namespace {

// Applies the status rule and both size rules while the reply streams in; the body of a refused reply
// is never read.
class ODataDocumentReader final : public ResponseHandler {
 public:
  explicit ODataDocumentReader(ODataDocumentKind kind) : kind_(kind) {}

  HeadDecision on_head(int status, std::optional<std::uint64_t> content_length) override {
    if (status < 200 || status > 299) {
      const auto code = static_cast<std::uint16_t>(status);
      refusal_ = document_unavailable_error(kind_, code, is_retryable_status(status));
      return HeadDecision::stop;
    }
    if (content_length && *content_length > MAX_ODATA_DOCUMENT_BYTES) {
      refusal_ = document_too_large_error(kind_);
      return HeadDecision::stop;
    }
    if (content_length) body_.reserve(static_cast<std::size_t>(*content_length));
    return HeadDecision::read_body;
  }

  bool on_body(std::string_view chunk) override {
    if (body_.size() + chunk.size() > MAX_ODATA_DOCUMENT_BYTES) {
      refusal_ = document_too_large_error(kind_);
      body_.clear();
      return false;
    }
    // Without a declared length the buffer grows, but never past the limit.
    const std::size_t needed = body_.size() + chunk.size();
    if (needed > body_.capacity())
      body_.reserve(std::min<std::size_t>(std::max(needed, 2 * body_.capacity()), MAX_ODATA_DOCUMENT_BYTES));
    body_.append(chunk);
    return true;
  }

  std::expected<std::string, MetadataScanError> finish() {
    if (refusal_) return std::unexpected(std::move(*refusal_));
    return std::move(body_);
  }

 private:
  ODataDocumentKind kind_;
  std::string body_;
  std::optional<MetadataScanError> refusal_;
};

}  // namespace

bool is_retryable_status(int status) {
  return status == 408 || status == 429 || (status >= 500 && status <= 599);
}

std::expected<std::string, MetadataScanError> fetch_odata_document(std::string_view url, HttpClient& client,
                                                                   ODataDocumentKind kind) {
  ODataDocumentReader reader{kind};
  // A GET with no header of its own, no body and nothing that identifies the user.
  const HttpRequest request{"GET", std::string{url}, {}, std::nullopt};
  if (auto sent = client.send(request, reader); !sent)
    return std::unexpected(document_unavailable_error(kind, std::nullopt, true));
  return reader.finish();
}

}  // namespace velmorant
