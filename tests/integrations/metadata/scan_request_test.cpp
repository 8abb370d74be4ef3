/*
 * Checks the metadata scan request rules with tables of inputs and expected results. It covers
 * trimming the service-root path, screening text for secret markers, normalizing an endpoint and
 * the order in which its checks reject input, the bounds on auth references and timeouts, and
 * reading a request from JSON in object or array form. Errors are compared as compact JSON text,
 * so any change to an error's code, reason or remediation wording fails these tests.
 */
#include "integrations/metadata/scan_request.hpp"

#include <gtest/gtest.h>

#include "support/json_parse.hpp"
#include "support/json_write.hpp"

namespace velmorant {
namespace {

// Renders the whole serialized error as one compact string, so a single equality check covers
// every field of two errors.
std::string error_text(const MetadataScanError& error) {
  return to_compact_text(serialize_metadata_scan_error(error));
}

TEST(NormalizeServiceRootPath, Examples) {
  // Trailing slashes are trimmed, then one final segment spelled exactly $metadata is removed, and
  // the result always ends in a single slash. The match is case-sensitive and must be a whole
  // segment, so "/a/b/$Metadata" and "/a/x$metadata" keep it. Only one $metadata is removed, as
  // "/a/$metadata/$metadata" shows. Inner double slashes survive, as in "/a//b//" giving "/a//b/",
  // and an empty result becomes "/".
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/a/b", "/a/b/"},
      {"/a/b/", "/a/b/"},
      {"/a/b/$metadata", "/a/b/"},
      {"/a/b/$metadata/", "/a/b/"},
      {"/", "/"},
      {"", "/"},
      {"/$metadata", "/"},
      {"//$metadata", "/"},
      {"$metadata", "/"},
      {"/a//b//", "/a//b/"},
      {"/a/$metadata/$metadata", "/a/$metadata/"},
      {"/a/b/$Metadata", "/a/b/$Metadata/"},
      {"/a/x$metadata", "/a/x$metadata/"},
      {"/a/$metadata//", "/a/"},
      {"/a//$metadata", "/a/"},
  };
  for (const auto& [path, expected] : cases) EXPECT_EQ(normalize_service_root_path(path), expected) << path;
}

// Only ASCII letters are lower-cased before the search, so PassWord, Bearer and AUTHORIZATION all
// hit.
TEST(ContainsSecretMarkers, ScreensAnAsciiLowerCasedCopy) {
  struct Case {
    const char* text;
    bool hit;
  };
  // "@" counts only when "://" appears somewhere in the text, even after it. "bearer" needs its
  // following blank. "access_token" hits but "tokens" does not, and one vault reference hits while
  // "vault:odata-reader" does not.
  const std::vector<Case> cases = {
      {.text = "https://host/odata/", .hit = false},
      {.text = "https://host/odata;jsessionid=1", .hit = true},
      {.text = "https://user@host/odata", .hit = true},
      {.text = "user@host", .hit = false},  // no "://"
      {.text = "@ then https://host", .hit = true},
      {.text = "https://host/odata?PassWord=x", .hit = true},
      {.text = "Bearer abc", .hit = true},
      {.text = "bearer", .hit = false},  // the marker needs its blank
      {.text = "vault:API_KEY-ref", .hit = true},
      {.text = "ConnectionString=x", .hit = true},
      {.text = "https://host/access_token", .hit = true},
      {.text = "https://host/tokens", .hit = false},
      // Non-ASCII letters are not folded, so "password=" is not there.
      {.text = "PASSWORD\xC3\x89=", .hit = false},
      {.text = "AUTHORIZATION: x", .hit = true},
      {.text = "vault:odata-reader", .hit = false},
  };
  for (const auto& c : cases) EXPECT_EQ(contains_secret_markers(c.text), c.hit) << c.text;
}

// The rows show which check wins. A marker inside the query reports the secret error before the
// query check sees it. "http:user:pw@host" has no "://", so it passes the secret screen and falls
// to the credentials check.
TEST(NormalizeEndpoint, GatesInOrderWithTheirTexts) {
  // The expected texts come from the same error factories the code uses, so these rows pin which
  // check fires rather than its wording.
  const std::string empty = error_text(empty_endpoint_error());
  const std::string secret = error_text(endpoint_secret_error());
  const std::string not_url = error_text(endpoint_not_url_error());
  const std::string scheme = error_text(endpoint_scheme_error());
  const std::string credentials = error_text(endpoint_credentials_error());
  const std::string query = error_text(endpoint_query_error());
  struct Case {
    const char* shows;
    std::string endpoint;
    std::string error;
  };
  // Blank-only input includes an ideographic space, so trimming reaches beyond ASCII blanks. A
  // bare ? or # counts as a query, and a port above 65535 is reported as not a URL.
  const std::vector<Case> cases = {
      {"blanks only", " \t\u3000\n", empty},
      {"a semicolon", "https://host/odata;x", secret},
      {"a user before the host", "https://user:pw@host/odata", secret},
      {"a marker inside the query, before the query gate", "https://host/odata?PASSWORD=1", secret},
      {"user and password without //", "http:user:pw@host/odata", credentials},
      {"an ordinary query", "https://host/odata?x=1", query},
      {"a bare ?", "https://host/odata?", query},
      {"a bare #", "https://host/odata#", query},
      {"an FTP URL", "ftp://host/odata", scheme},
      {"no scheme", "host/odata", not_url},
      {"an invalid port", "http://host:99999/", not_url},
  };
  for (const auto& c : cases) {
    auto normalized = normalize_endpoint(c.endpoint);
    // ASSERT stops the test at the first row that wrongly succeeds, before error() is read from a
    // value.
    ASSERT_FALSE(normalized.has_value()) << c.shows;
    EXPECT_EQ(error_text(normalized.error()), c.error) << c.shows;
  }
}

TEST(NormalizeEndpoint, CanonicalRootAndMetadataUrl) {
  struct Case {
    const char* shows;
    std::string endpoint;
    std::string root;
  };
  // Outer blanks are trimmed and the scheme and host lower-cased while the path keeps its case. A
  // default port is dropped, dot segments are resolved, and a blank or caret is percent-encoded.
  // An international host becomes its punycode form, and then the service-root trimming leaves
  // exactly one closing slash, as in "odata//" giving "odata/".
  const std::vector<Case> cases = {
      {"scheme and host lower-cased, path case kept", " HTTPS://Host.Example/Base/OData ",
       "https://host.example/Base/OData/"},
      {"a last segment $metadata is the root", "http://host/base/odata/$metadata", "http://host/base/odata/"},
      {"a default port dropped, dot segments resolved", "http://host:80/a/./b/../odata//",
       "http://host/a/odata/"},
      {"a bare host", "http://host", "http://host/"},
      {"blanks in the path are encoded", "http://host/my base", "http://host/my%20base/"},
      {"an international host in its punycode form", "http://\xE2\x98\x83.net/", "http://xn--n3h.net/"},
      {"a punycode host as given", "http://xn--n3h.net/", "http://xn--n3h.net/"},
      {"a caret in the path is encoded", "http://host/a^b", "http://host/a%5Eb/"},
  };
  for (const auto& c : cases) {
    auto normalized = normalize_endpoint(c.endpoint);
    ASSERT_TRUE(normalized.has_value()) << c.shows;
    EXPECT_EQ(normalized->service_root.href(), c.root) << c.shows;
    // The metadata URL is the root text with $metadata appended, which relies on the root always
    // ending in a slash.
    EXPECT_EQ(normalized->metadata.href(), c.root + "$metadata") << c.shows;
  }
}

// An absent auth reference is accepted, and so is one with surrounding blanks. One made only of
// blanks, including a no-break space, is empty, and one that looks like a secret, as token=abc
// does, is refused.
TEST(ValidateAuthRefAndResolveTimeout, Bounds) {
  EXPECT_TRUE(validate_auth_ref(std::nullopt).has_value());
  EXPECT_TRUE(validate_auth_ref(std::string{" vault:reader "}).has_value());
  EXPECT_EQ(error_text(validate_auth_ref(std::string{" \u00A0"}).error()),
            error_text(empty_auth_ref_error()));
  EXPECT_EQ(error_text(validate_auth_ref(std::string{"token=abc"}).error()),
            error_text(auth_ref_secret_error()));

  struct Case {
    std::optional<std::uint64_t> timeout_ms;
    std::optional<long> resolved_ms;
  };
  // An absent timeout resolves to 10000 ms, and the accepted range is 1 to 120000 inclusive. Zero,
  // 120001 and the top of the u64 range all fail with the same invalidTimeout error.
  const std::vector<Case> cases = {
      {std::nullopt, 10000},      {1, 1}, {120000, 120000}, {0, std::nullopt}, {120001, std::nullopt},
      {UINT64_MAX, std::nullopt},
  };
  for (const auto& c : cases) {
    auto resolved = resolve_timeout(c.timeout_ms);
    if (c.resolved_ms) {
      ASSERT_TRUE(resolved.has_value());
      EXPECT_EQ(resolved->count(), *c.resolved_ms);
    } else {
      ASSERT_FALSE(resolved.has_value());
      // The text is spelled out here, not taken from a factory, so it pins the exact wording the
      // agent reports.
      EXPECT_EQ(
          error_text(resolved.error()),
          R"({"code":"invalidTimeout","reason":"timeoutMs must be between 1 and 120000.","remediation":"Use )"
          R"(a bounded timeout to avoid hanging the local agent."})");
    }
  }
}

TEST(DeserializeScanMetadataRequest, ObjectAndArrayForms) {
  struct Case {
    const char* json;
    std::string error;  // empty: read
  };
  // Objects need endpoint, refuse unknown fields and allow other fields to be null or absent. The
  // array form takes exactly four positional elements, with 3 and 5 refused under different
  // messages. timeoutMs must be an integer, so 1.0 and "5" fail, and a bare string is not a
  // request.
  const std::vector<Case> cases = {
      {R"({"endpoint":"e"})", ""},
      {R"({"authRef":null,"correlationId":"c","endpoint":"e","timeoutMs":5})", ""},
      {R"(["e",null,null,null])", ""},
      {R"({"endpoint":"e","x":1})",
       "unknown field `x`, expected one of `endpoint`, `authRef`, `timeoutMs`, `correlationId`"},
      {R"({"authRef":"a"})", "missing field `endpoint`"},
      {R"({"endpoint":1})", "invalid type: integer `1`, expected a string"},
      {R"({"endpoint":"e","timeoutMs":1.0})", "invalid type: floating point `1.0`, expected u64"},
      {R"({"endpoint":"e","timeoutMs":"5"})", "invalid type: string \"5\", expected u64"},
      {R"({"endpoint":"e","authRef":true})", "invalid type: boolean `true`, expected a string"},
      {R"(["e",null,null])", "invalid length 3, expected struct ScanMetadataRequest with 4 elements"},
      {R"(["e",null,null,null,null])", "invalid length 5, expected fewer elements in array"},
      {R"("e")", "invalid type: string \"e\", expected struct ScanMetadataRequest"},
  };
  for (const auto& c : cases) {
    auto value = parse_json(c.json);
    // Every row is valid JSON, so any failure afterwards comes from the request reader and not the
    // parser.
    ASSERT_TRUE(value.has_value()) << c.json;
    auto request = deserialize_scan_metadata_request(*value);
    if (c.error.empty()) {
      // error() is read only when there is no value, so the message stays valid for both outcomes.
      EXPECT_TRUE(request.has_value()) << c.json << ": " << (request ? "" : request.error());
    } else {
      ASSERT_FALSE(request.has_value()) << c.json;
      EXPECT_EQ(request.error(), c.error) << c.json;
    }
  }
}

}  // namespace
}  // namespace velmorant
