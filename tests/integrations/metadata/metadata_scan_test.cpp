/*
 * Drives scan_metadata through an injected client factory whose clients forward to a scripted
 * publication, so each test controls the replies and sees every request. The scan asks for the
 * service root first, and asks for root plus $metadata only after the root succeeds. One client
 * carrying the request's time-out serves both requests. Tests cover a factory that fails,
 * endpoints normalized to a trailing-slash root and a lowercase punycode host, and the heap-use
 * accounting each scan opens and closes whatever its outcome.
 */
#include "integrations/metadata/metadata_scan.hpp"

#include <gtest/gtest.h>

#include <map>

#include "platform/heap_release.hpp"
#include "platform/scripted_http_client.hpp"
#include "support/json_write.hpp"
#include "testing/generated_edmx.hpp"

namespace velmorant {
namespace {

// Answers each URL from a table, and records what it was asked; the scan's own clients forward to it.
struct Publication {
  // Replies are keyed by exact URL, so a root that lacks its trailing slash would not match.
  std::map<std::string, ScriptedReply> replies;
  std::vector<HttpRequest> requests;
  // Every request is recorded before lookup, including failing ones. An unknown URL yields no
  // reply, which the scan sees as a failed request.
  ScriptedHttpClient client{[this](const HttpRequest& request) -> std::optional<ScriptedReply> {
    requests.push_back(request);
    auto found = replies.find(request.url);
    if (found == replies.end()) return std::nullopt;
    return found->second;
  }};
};

std::string error_text(const MetadataScanError& error) {
  return to_compact_text(serialize_metadata_scan_error(error));
}

// A builder-kind failure from the factory becomes a retryable metadataUnavailable error with a
// null status.
TEST(ScanMetadata, AClientThatCannotBeBuilt) {
  HttpClientFactory failing =
      [](const HttpClientOptions&) -> std::expected<std::unique_ptr<HttpClient>, HttpFailure> {
    return std::unexpected(make_http_failure(HttpFailureKind::builder, std::nullopt));
  };
  EXPECT_EQ(
      error_text(scan_metadata(ScanMetadataRequest{"http://host/odata", {}, {}, {}}, failing).error()),
      R"({"code":"metadataUnavailable","remediation":"Retry the metadata scan. If the issue persists, check )"
      R"(the local agent network stack.","retryable":true,"status":null})");
}

TEST(ScanMetadata, OneClientWithTheTimeoutServesTwoPlainGets) {
  Publication publication;
  int clients_built = 0;
  std::chrono::milliseconds timeout{};
  // Counts builds and keeps the last time-out the scan asked for.
  HttpClientFactory forwarding =
      [&](const HttpClientOptions& options) -> std::expected<std::unique_ptr<HttpClient>, HttpFailure> {
    ++clients_built;
    timeout = options.total_timeout;
    return std::make_unique<HttpClientWrapper>(publication.client);
  };

  publication.replies = {{"http://host/odata/", {404, ""}}};
  // An endpoint that already names $metadata is cut back to its service root. The only request
  // therefore goes to the root, and its 404 ends the scan.
  auto refused = scan_metadata(ScanMetadataRequest{"http://host/odata/$metadata", {}, {}, {}}, forwarding);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(metadata_scan_error_code(refused.error()), "serviceDocumentUnavailable");
  EXPECT_EQ(publication.requests.size(), 1u) << "$metadata is never asked for after a refused root";
  EXPECT_EQ(timeout, std::chrono::milliseconds{10000}) << "the default time-out";

  publication.requests.clear();
  clients_built = 0;
  // These two bytes are rejected as not UTF-8, so the scan fails only after both GETs were sent.
  publication.replies = {{"http://host/odata/", {200, ""}},
                         {"http://host/odata/$metadata", {200, "\xC0\x80"}}};
  // A root without a trailing slash gains one before $metadata is appended to it. The 2500 here
  // overrides the 10000 ms default.
  auto scanned = scan_metadata(ScanMetadataRequest{"http://host/odata", {}, 2500, {}}, forwarding);
  ASSERT_FALSE(scanned.has_value());
  EXPECT_EQ(error_text(scanned.error()), error_text(metadata_not_utf8_error()));
  EXPECT_EQ(clients_built, 1);
  EXPECT_EQ(timeout, std::chrono::milliseconds{2500});
  ASSERT_EQ(publication.requests.size(), 2u);
  for (const auto& request : publication.requests) {
    EXPECT_EQ(request.method, "GET");
    EXPECT_TRUE(request.headers.empty());
    EXPECT_FALSE(request.body.has_value());
  }
  EXPECT_EQ(publication.requests[0].url, "http://host/odata/");
  EXPECT_EQ(publication.requests[1].url, "http://host/odata/$metadata");
}

// An international host passes the endpoint gate in either form; with nothing answering, the scan fails at
// the request to the punycode host, not as an invalid endpoint.
TEST(ScanMetadata, InternationalHostsPassTheGateAndAreAskedForInPunycode) {
  // The raw UTF-8 host, its punycode form, and an upper-case scheme with an upper-case punycode
  // host must all reach the same lowercase request URL.
  for (const std::string endpoint :
       {"http://\xE2\x98\x83.net/", "http://xn--n3h.net/", "HTTP://XN--N3H.NET/odata"}) {
    Publication publication;  // no replies: every request fails as with no network
    HttpClientFactory forwarding =
        [&](const HttpClientOptions&) -> std::expected<std::unique_ptr<HttpClient>, HttpFailure> {
      return std::make_unique<HttpClientWrapper>(publication.client);
    };
    auto scanned = scan_metadata(ScanMetadataRequest{endpoint, {}, {}, {}}, forwarding);
    ASSERT_FALSE(scanned.has_value()) << endpoint;
    EXPECT_NE(metadata_scan_error_code(scanned.error()), "invalidEndpoint") << endpoint;
    // Only one request goes out: the root gets no reply, so $metadata is never asked for.
    ASSERT_EQ(publication.requests.size(), 1u) << endpoint;
    EXPECT_TRUE(publication.requests[0].url.starts_with("http://xn--n3h.net/"))
        << publication.requests[0].url;
  }
}

// Refused at a gate, by the network, or not at all: each scan holds the heap in use from its start to its
// end, so that what it frees goes back only once no scan has run for a while.
TEST(ScanMetadata, EveryScanHoldsTheHeapInUseWhileItRuns) {
  const std::string root = "http://host/odata/";
  const std::string metadata = root + "$metadata";
  struct Case {
    const char* shows;
    ScanMetadataRequest request;
    std::map<std::string, ScriptedReply> replies;
    std::string code;  // empty: a snapshot
    bool client_builds = true;
  };
  // Cases that end before any client is built leave in_use_when_built empty, so the in-use check
  // below applies only where the factory ran.
  const std::vector<Case> cases = {
      {"an empty endpoint", {"", {}, {}, {}}, {}, "invalidEndpoint"},
      {"an empty authRef", {root, std::string{}, {}, {}}, {}, "invalidAuthRef"},
      {"a time-out of 0", {root, {}, 0, {}}, {}, "invalidTimeout"},
      {"a client that cannot be built", {root, {}, {}, {}}, {}, "metadataUnavailable", false},
      {"a root that answers 404", {root, {}, {}, {}}, {{root, {404, ""}}}, "serviceDocumentUnavailable"},
      {"a $metadata that is not UTF-8",
       {root, {}, {}, {}},
       {{root, {200, ""}}, {metadata, {200, "\xFF"}}},
       "xmlParse"},
      {"a snapshot",
       {root, {}, {}, {}},
       {{root, {200, ""}}, {metadata, {200, testing::generated_edmx(2000)}}},
       ""},
  };
  for (const Case& c : cases) {
    Publication publication;
    publication.replies = c.replies;
    std::optional<int> in_use_when_built;
    HttpClientFactory factory =
        [&](const HttpClientOptions&) -> std::expected<std::unique_ptr<HttpClient>, HttpFailure> {
      // Read inside the factory, so it shows the count while the scan is still running.
      in_use_when_built = idle_heap_release().counts().in_use;
      if (!c.client_builds) return std::unexpected(make_http_failure(HttpFailureKind::builder, std::nullopt));
      return std::make_unique<HttpClientWrapper>(publication.client);
    };
    const HeapUseCounts before = idle_heap_release().counts();
    const auto scanned = scan_metadata(c.request, factory);
    const HeapUseCounts after = idle_heap_release().counts();
    EXPECT_EQ(scanned ? "" : metadata_scan_error_code(scanned.error()), c.code) << c.shows;
    // Each scan ends its heap use exactly once and leaves the in-use count where it found it, on
    // every path in the table.
    EXPECT_EQ(after.ended, before.ended + 1) << c.shows;
    EXPECT_EQ(after.in_use, before.in_use) << c.shows;
    if (in_use_when_built) {
      EXPECT_EQ(*in_use_when_built, before.in_use + 1) << c.shows << ": in use while the client is built";
    }
  }
}

}  // namespace
}  // namespace velmorant
