/*
 * Drives fetch_odata_document through a scripted HttpClient. The cases pin down which statuses it
 * accepts, which refusals are retryable, how the size limit applies to a declared Content-Length
 * and to bytes counted as they arrive, and which texts each document kind yields. OneReplyClient
 * records whether the reader stopped at the head and how many body bytes it accepted. Each case
 * therefore also proves that a refusal decided on the head reads no body.
 */
#include "integrations/metadata/odata_document_fetch.hpp"

#include <gtest/gtest.h>

#include "support/json_write.hpp"

namespace velmorant {
namespace {

// Plays one reply: a head, then the body in the given pieces, and notes what the reader decided.
class OneReplyClient final : public HttpClient {
 public:
  // The reply to play. status and content_length go to on_head, and each entry of pieces is one
  // body chunk of that many 'x' bytes. failure_after_body, when set, is returned as an HttpFailure
  // after the last piece.
  int status = 200;
  std::optional<std::uint64_t> content_length;
  std::vector<std::size_t> pieces;
  std::optional<HttpFailureKind> failure_after_body;

  // What the reader decided. stopped_at_head is set when on_head answered stop, and bytes_taken
  // counts only the pieces that on_body accepted.
  bool stopped_at_head = false;
  std::size_t bytes_taken = 0;

  std::expected<void, HttpFailure> send(const HttpRequest& request, ResponseHandler& handler) override {
    // Stopping at the head still returns success. The fetch result then rests only on what the
    // handler recorded.
    if (handler.on_head(status, content_length) == HeadDecision::stop) {
      stopped_at_head = true;
      return {};
    }
    for (std::size_t size : pieces) {
      // When on_body refuses a piece, the send ends quietly and that piece is not counted. This
      // happens when a chunk would carry the total past the limit.
      if (!handler.on_body(std::string(size, 'x'))) return {};
      bytes_taken += size;
    }
    if (failure_after_body) return std::unexpected(make_http_failure(*failure_after_body, request.url, true));
    return {};
  }
};

// Turns a fetch result into one comparable string: the body length on success, or the compact JSON
// of the serialized scan error.
std::string outcome(const std::expected<std::string, MetadataScanError>& fetched) {
  if (fetched) return "body of " + std::to_string(fetched->size());
  return to_compact_text(serialize_metadata_scan_error(fetched.error()));
}

TEST(FetchODataDocument, StatusSizeAndRetryRules) {
  constexpr std::size_t limit = kMaxODataDocumentBytes;
  const std::string unavailable =
      "Verify that the OData $metadata endpoint is published and accessible to this user.";
  const std::string too_large =
      R"({"code":"metadataUnavailable","remediation":"The OData $metadata response exceeded the 16 MB size limit. )"
      R"(Reduce the number of published objects or contact your 1C administrator.","retryable":false,"status":null})";
  enum class Retry { yes, no };
  // Builds the error expected for a refused status: the metadata remediation text, the retryable
  // flag, and the status echoed as a number.
  auto refused = [&](int status, Retry retry) {
    return R"({"code":"metadataUnavailable","remediation":")" + unavailable + R"(","retryable":)" +
           (retry == Retry::yes ? "true" : "false") + R"(,"status":)" + std::to_string(status) + "}";
  };
  enum class Head { reads_body, stops };
  struct Case {
    const char* shows;
    int status;
    std::optional<std::uint64_t> content_length;
    std::vector<std::size_t> pieces;
    std::optional<HttpFailureKind> failure;
    std::string outcome;
    Head head;
  };
  // Accepted: every 2xx, including 299 and a 204 with no body. Refused but retryable: 408, 429 and
  // 500 to 599. Refused for good: everything else, including 300 and 600. A declared length of
  // limit + 1 is refused on the head. With no declared length, pieces of limit − 1 and 1 total
  // exactly 16777216 and pass, while limit − 1 and 2 are refused mid-body. Size refusals and
  // broken bodies carry status null.
  const std::vector<Case> cases = {
      {"200 returns the body", 200, 5, {2, 3}, {}, "body of 5", Head::reads_body},
      {"299 is still 2xx", 299, {}, {4}, {}, "body of 4", Head::reads_body},
      {"204 with nothing", 204, 0, {}, {}, "body of 0", Head::reads_body},
      {"300 is refused, not retryable", 300, 10, {10}, {}, refused(300, Retry::no), Head::stops},
      {"404", 404, 10, {10}, {}, refused(404, Retry::no), Head::stops},
      {"408 is retryable", 408, {}, {}, {}, refused(408, Retry::yes), Head::stops},
      {"429 is retryable", 429, {}, {}, {}, refused(429, Retry::yes), Head::stops},
      {"500 is retryable", 500, {}, {}, {}, refused(500, Retry::yes), Head::stops},
      {"599 is retryable", 599, {}, {}, {}, refused(599, Retry::yes), Head::stops},
      {"600 is not", 600, {}, {}, {}, refused(600, Retry::no), Head::stops},
      {"a declared length at the limit", 200, limit, {limit}, {}, "body of 16777216", Head::reads_body},
      {"a declared length over the limit", 200, limit + 1, {limit + 1}, {}, too_large, Head::stops},
      {"pieces up to the limit exactly", 200, {}, {limit - 1, 1}, {}, "body of 16777216", Head::reads_body},
      {"the piece that would pass it", 200, {}, {limit - 1, 2}, {}, too_large, Head::reads_body},
      {"a body that breaks off",
       200,
       100,
       {10},
       HttpFailureKind::body,
       R"({"code":"metadataUnavailable","remediation":")" + unavailable +
           R"(","retryable":true,"status":null})",
       Head::reads_body},
  };
  for (const auto& c : cases) {
    OneReplyClient client;
    client.status = c.status;
    client.content_length = c.content_length;
    client.pieces = c.pieces;
    client.failure_after_body = c.failure;
    EXPECT_EQ(
        outcome(fetch_odata_document("http://host/odata/$metadata", client, ODataDocumentKind::Metadata)),
        c.outcome)
        << c.shows;
    // A refusal decided on the head must leave every body byte unread.
    EXPECT_EQ(client.stopped_at_head, c.head == Head::stops) << c.shows;
    if (c.head == Head::stops) {
      EXPECT_EQ(client.bytes_taken, 0u) << c.shows;
    }
  }
}

// ServiceDocument swaps the code and remediation texts, both for a refused status and for the size
// limit. The retryable and status rules stay the same, so 401 is still not retryable.
TEST(FetchODataDocument, TheKindChoosesTheTexts) {
  OneReplyClient refusing;
  refusing.status = 401;
  EXPECT_EQ(
      outcome(fetch_odata_document("http://host/odata/", refusing, ODataDocumentKind::ServiceDocument)),
      R"({"code":"serviceDocumentUnavailable","remediation":"Verify that the OData service root is published )"
      R"(and reachable from this workstation.","retryable":false,"status":401})");
  OneReplyClient oversized;
  // The default status of 200 leaves the declared length as the only reason to refuse.
  oversized.content_length = kMaxODataDocumentBytes + 1;
  EXPECT_EQ(
      outcome(fetch_odata_document("http://host/odata/", oversized, ODataDocumentKind::ServiceDocument)),
      R"({"code":"serviceDocumentUnavailable","remediation":"The OData service document response exceeded the )"
      R"(16 MB size limit. Contact your 1C administrator.","retryable":false,"status":null})");
}

}  // namespace
}  // namespace velmorant
