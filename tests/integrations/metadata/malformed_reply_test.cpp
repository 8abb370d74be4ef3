// Whatever bytes a publication sends back, the fetch answers with one of its errors or a body.

#include <gtest/gtest.h>

#include <atomic>

#include "integrations/metadata/metadata_scan.hpp"
#include "integrations/metadata/odata_document_fetch.hpp"
#include "support/json_write.hpp"
#include "testing/generated_edmx.hpp"
#include "testing/raw_reply_server.hpp"

namespace velmorant {
namespace {

// Reduces a fetch result to one comparable string. On success it is "body " plus the body.
// Otherwise it is the serialized error's status as compact JSON, so a missing status prints as
// null, followed by " retryable" or " final" from the retryable flag.
std::string outcome(const std::expected<std::string, MetadataScanError>& fetched) {
  if (fetched) return "body " + *fetched;
  const JsonValue error = serialize_metadata_scan_error(fetched.error());
  return to_compact_text(error["status"]) + (error["retryable"].get<bool>() ? " retryable" : " final");
}

// Each case is the whole byte stream a server writes back on one connection. The expected outcome
// tells a retryable failure without status from a final error or a body. For example, an interim
// 100 reply is passed over and the 200 after it gives "body ok".
TEST(FetchODataDocument, MalformedRepliesGiveAnErrorOrABody) {
  struct Case {
    const char* shows;
    std::string reply;
    std::string outcome;
  };
  const std::vector<Case> cases = {
      {"closed without a word", "", "null retryable"},
      {"not HTTP at all", "HELLO THERE\r\n\r\n", "null retryable"},
      {"a body shorter than declared", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc", "null retryable"},
      {"a length that is not a number", "HTTP/1.1 200 OK\r\nContent-Length: ten\r\n\r\nabc",
       "null retryable"},
      {"a length past 64 bits is still over the limit",
       "HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999999\r\n\r\nabc", "null final"},
      {"a broken chunk", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\nabc\r\n",
       "null retryable"},
      {"a status without a reason phrase", "HTTP/1.1 200\r\nContent-Length: 2\r\n\r\nok", "body ok"},
      {"an unknown status", "HTTP/1.1 999 Odd\r\nContent-Length: 0\r\n\r\n", "999 final"},
      {"a body ended by the close", "HTTP/1.0 200 OK\r\n\r\nuntil the end", "body until the end"},
      {"an interim reply first",
       "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", "body ok"},
  };
  // One client is shared by every case; only the server changes.
  auto made = make_http_client(HttpClientOptions{std::chrono::milliseconds{5000}, 10});
  ASSERT_TRUE(made.has_value());
  for (const auto& c : cases) {
    // Each case gets a fresh server, so one case's reply never reaches the next case's fetch.
    testing::RawReplyServer server{c.reply};
    // made holds an expected wrapping a pointer, hence the double dereference to reach the client.
    EXPECT_EQ(
        outcome(fetch_odata_document(server.url("/odata/$metadata"), **made, ODataDocumentKind::Metadata)),
        c.outcome)
        << c.shows;
  }
}

// Nothing is retried inside the scan: a $metadata request that the publication read and then dropped with
// its connection, as a reused keep-alive connection is dropped, is the scan's failure and goes out once.
TEST(ScanMetadata, AMetadataRequestWhoseConnectionDiesAfterItWasReadFailsTheScanAndIsNotSentAgain) {
  const std::string document = testing::generated_edmx(2000);
  std::atomic<int> metadata_requests{0};
  // The handler sees each request head. Post-increment makes only the first $metadata request get
  // an empty answer, and any later one would receive the full document. A hidden retry would
  // therefore turn the scan into a success.
  testing::RawReplyServer server{[&](int, std::string_view head) {
    const bool metadata = head.starts_with("GET /odata/$metadata ");
    if (metadata && metadata_requests++ == 0) return testing::RawAnswer{};
    const std::string body = metadata ? document : "";
    return testing::RawAnswer{
        "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body, true};
  }};
  // The fields after the endpoint are left empty so their defaults apply, and the real client
  // factory builds the connection.
  auto scanned = scan_metadata(ScanMetadataRequest{server.url("/odata"), {}, {}, {}}, make_http_client);
  ASSERT_FALSE(scanned.has_value()) << "the scan succeeded on a second $metadata request";
  EXPECT_EQ(to_compact_text(serialize_metadata_scan_error(scanned.error())),
            R"({"code":"metadataUnavailable","remediation":"Verify that the OData $metadata endpoint is )"
            R"(published and accessible to this user.","retryable":true,"status":null})");
  // Two requests: the service root, answered 200 with an empty body, and the single dropped
  // $metadata request.
  EXPECT_EQ(server.requests(), 2) << "the service root and one $metadata request";
}

}  // namespace
}  // namespace velmorant
