/*
 * Checks the URL parser and the percent-encoders against hand-picked cases and random inputs. The
 * cases cover ill-formed UTF-8, round-tripping of random glued pieces, absent versus empty query
 * and fragment, and normalisation of endpoint and base URLs. They also check that encoded ids and
 * query values keep the shape of a request URL.
 */
#include "support/url.hpp"

#include <gtest/gtest.h>

#include <random>

namespace velmorant {
namespace {

TEST(Url, IllFormedUtf8ReadsAsReplacementCharacters) {
  struct Case {
    const char* shows;
    std::string input;
    std::string href;  // empty: refused
  };
  // Domains refuse invalid bytes, even when percent-encoded. Paths, queries, fragments, opaque
  // paths and opaque hosts instead replace each ill-formed piece and percent-encode the
  // replacement. The two-byte overlong form gives two replacements, and the three-byte surrogate
  // gives three.
  const std::vector<Case> cases{
      {"a stray continuation byte in the path",
       "http://h/a\x80"
       "b",
       "http://h/a%EF%BF%BDb"},
      {"a truncated sequence in the query", "http://h/?q=\xE2\x82", "http://h/?q=%EF%BF%BD"},
      {"an overlong form in the fragment", "http://h/#\xC0\xAF", "http://h/#%EF%BF%BD%EF%BF%BD"},
      {"a surrogate in an opaque path", "foo:\xED\xA0\x80", "foo:%EF%BF%BD%EF%BF%BD%EF%BF%BD"},
      {"an invalid byte in a domain",
       "http://a\xFF"
       "b/",
       ""},
      {"percent-encoded invalid UTF-8 in a domain", "http://a%FFb/", ""},
      {"an invalid byte in an opaque host",
       "foo://a\xFF"
       "b/",
       "foo://a%EF%BF%BDb/"},
      {"a NUL byte in the middle of a path", std::string("http://h/a\0b", 12), "http://h/a%00b"},
  };
  for (const auto& c : cases) {
    auto url = parse_url(c.input);
    EXPECT_EQ(url ? url->href() : "", c.href) << c.shows;
  }
}

TEST(Url, AnyBytesGiveAValueNotACrash) {
  // Pieces that steer the state machine into every state, glued at random.
  const std::vector<std::string> pieces{
      "http:", "file:", "foo:", "//",          "/",          "\\", ":",        "@",    "[",
      "]",     "::",    "%",    "%2e",         ".",          "..", "?",        "#",    "C:",
      "|",     "0x",    "1",    "255",         "4294967296", "a",  "\xC3\xBC", "\xFF", std::string(1, '\0'),
      "\t",    " ",     "xn--", "\xE3\x80\x82"};
  // A file base with a drive letter leads relative inputs into the Windows-drive path rules.
  const auto base = parse_url("file:///C:/base/dir");
  ASSERT_TRUE(base);
  // A fixed seed makes every run try the same inputs, so a failure can be reproduced.
  std::mt19937 random(20240611);
  for (int round = 0; round < 20000; ++round) {
    std::string input;
    // Between 0 and 11 pieces, so the empty input is tried as well.
    int count = static_cast<int>(random() % 12);
    for (int i = 0; i < count; ++i) input += pieces[random() % pieces.size()];
    // Each input is parsed once on its own and once against the base.
    for (const Url* with : {static_cast<const Url*>(nullptr), &*base}) {
      auto url = parse_url(input, with);
      if (!url) {
        // Every refusal must carry a reason.
        EXPECT_FALSE(url.error().reason.empty()) << input;
        continue;
      }
      // A serialised URL parses back to itself.
      auto again = parse_url(url->href());
      ASSERT_TRUE(again) << input << " gave " << url->href();
      EXPECT_EQ(again->href(), url->href()) << input;
    }
  }
}

TEST(Url, EmptyQueryAndFragmentArePresent) {
  struct Case {
    const char* input;
    std::optional<std::string> query;
    std::optional<std::string> fragment;
  };
  const std::vector<Case> cases{
      {"https://h/p", std::nullopt, std::nullopt}, {"https://h/p?", "", std::nullopt},
      {"https://h/p#", std::nullopt, ""},          {"https://h/p?#", "", ""},
      {"https://h/p?a=1#b", "a=1", "b"},           {"https://h/p#?a", std::nullopt, "?a"},
  };
  for (const auto& c : cases) {
    auto url = parse_url(c.input);
    ASSERT_TRUE(url) << c.input;
    EXPECT_EQ(url->query(), c.query) << c.input;
    EXPECT_EQ(url->fragment(), c.fragment) << c.input;
    // search() is empty for both an absent and an empty query; only a non-empty query gets the
    // leading "?".
    EXPECT_EQ(url->search(), c.query && !c.query->empty() ? "?" + *c.query : "") << c.input;
  }
  auto opaque = parse_url("mailto:a@b");
  ASSERT_TRUE(opaque);
  EXPECT_TRUE(opaque->has_opaque_path());
  EXPECT_FALSE(opaque->has_host());
  // A URL with an opaque path ignores set_pathname, so the href stays as parsed.
  opaque->set_pathname("/x");
  EXPECT_EQ(opaque->href(), "mailto:a@b");
}

TEST(Url, EndpointAndBaseUrlNormalisationRoads) {
  // Parse, replace the path, resolve "$metadata" against the root.
  auto endpoint = parse_url("HTTP://Example.COM:80/a/./b/../c");
  ASSERT_TRUE(endpoint);
  // The scheme and host are lowercased, the default port 80 is dropped, and dot segments are
  // removed.
  EXPECT_EQ(endpoint->href(), "http://example.com/a/c");
  // The trailing slash matters below: resolving against "/a/c" would replace the segment "c"
  // instead of appending to it.
  endpoint->set_pathname("/a/c/");
  EXPECT_EQ(endpoint->href(), "http://example.com/a/c/");
  auto metadata = parse_url("$metadata", &*endpoint);
  ASSERT_TRUE(metadata);
  EXPECT_EQ(metadata->href(), "http://example.com/a/c/$metadata");

  auto api = parse_url("http://LOCALHOST:8080");
  ASSERT_TRUE(api);
  // A special URL with no path gets "/".
  EXPECT_EQ(api->pathname(), "/");
  api->set_pathname("/api");
  EXPECT_EQ(api->href(), "http://localhost:8080/api");
}

// Both encoders give the same output here. Only letters, digits and "-._~" pass through. Every
// other byte, the sub-delimiters and bytes of 0x80 and above included, is encoded on its own, with
// no UTF-8 check, as the trailing 0xFF shows.
TEST(Url, SegmentAndQueryComponentEncoding) {
  struct Case {
    std::string text;
    std::string encoded;
  };
  const std::vector<Case> cases{
      {"", ""},
      {"AZaz09-._~", "AZaz09-._~"},
      {"a b/c?d#e%f", "a%20b%2Fc%3Fd%23e%25f"},
      {"+&=;,:@!$'()*", "%2B%26%3D%3B%2C%3A%40%21%24%27%28%29%2A"},
      {"...", "..."},
      {"\xC3\xA9\xFF", "%C3%A9%FF"},
      {std::string("\0\t\n\x7F", 4), "%00%09%0A%7F"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(percent_encode_path_segment(c.text), c.encoded) << c.text;
    EXPECT_EQ(percent_encode_query_component(c.text), c.encoded) << c.text;
  }
}

TEST(Url, EncodedIdStaysOneSegmentOfTheResultPath) {
  // A lone "." or ".." would be a dot segment, which clients remove (the literal form) or which the URL
  // Standard removes (the encoded form too); it stays encoded text for the client to send as is.
  EXPECT_EQ(percent_encode_path_segment("."), "%2E");
  EXPECT_EQ(percent_encode_path_segment(".."), "%2E%2E");
  // Dot segments exist only in paths, so the query encoder leaves ".." as it is.
  EXPECT_EQ(percent_encode_query_component(".."), "..");
  // Each id must stay a single path segment, and no id may start a query or fragment. In "%2e%2e"
  // the "%" itself is encoded, so the id is never read as a dot segment.
  for (std::string id : {"cmd-1", "a/b", "../..", "x?y=1#z", "%2e%2e", "a\\b", "\xD0\xBA\xD0\xBC\xD0\xB4 1",
                         "...", "%", "a;b", ".a", "a."}) {
    auto url =
        parse_url("https://api.example/agents/commands/" + percent_encode_path_segment(id) + "/result");
    ASSERT_TRUE(url) << id;
    EXPECT_FALSE(url->query()) << id;
    EXPECT_FALSE(url->fragment()) << id;
    EXPECT_EQ(url->pathname(), "/agents/commands/" + percent_encode_path_segment(id) + "/result") << id;
  }
}

TEST(Url, PollQueryValuesKeepTheirPairs) {
  // The tenant value holds "&agentId=", and the agent value holds a space, "+", "%" and "#".
  // Decoding must still give exactly the two pairs in order, with nothing injected or cut off.
  const std::string tenant = "t&agentId=evil", agent = "a b+c%#";
  auto url = parse_url(
      "https://api.example/agents/commands/pending?tenantId=" + percent_encode_query_component(tenant) +
      "&agentId=" + percent_encode_query_component(agent));
  ASSERT_TRUE(url);
  EXPECT_FALSE(url->fragment());
  // An absent query decodes as the empty string, which would give no pairs.
  auto pairs = parse_form_urlencoded(url->query().value_or(""));
  std::vector<std::pair<std::string, std::string>> expected{{"tenantId", tenant}, {"agentId", agent}};
  EXPECT_EQ(pairs, expected);
}

}  // namespace
}  // namespace velmorant
