// Whatever bytes a publication sends back, the fetch answers with one of its errors or a body.

#include <gtest/gtest.h>

#include "integrations/metadata/odata_document_fetch.hpp"
#include "support/json_write.hpp"
#include "testing/raw_reply_server.hpp"

namespace velmorant {
namespace {

std::string outcome(const std::expected<std::string, MetadataScanError>& fetched) {
  if (fetched) return "body " + *fetched;
  const JsonValue error = serialize_metadata_scan_error(fetched.error());
  return to_compact_text(error["status"]) + (error["retryable"].get<bool>() ? " retryable" : " final");
}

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
  auto made = make_http_client(HttpClientOptions{std::chrono::milliseconds{5000}, 10});
  ASSERT_TRUE(made.has_value());
  for (const auto& c : cases) {
    testing::RawReplyServer server{c.reply};
    EXPECT_EQ(
        outcome(fetch_odata_document(server.url("/odata/$metadata"), **made, ODataDocumentKind::Metadata)),
        c.outcome)
        << c.shows;
  }
}

}  // namespace
}  // namespace velmorant
