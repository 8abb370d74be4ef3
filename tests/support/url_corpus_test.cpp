// The parser against the components that Node's URL gives for the same inputs.
#include <gtest/gtest.h>

#include <map>

#include "support/url.hpp"
#include "testing/url_corpus.hpp"

namespace velmorant {
namespace {

using testing::describe_url_case;
using testing::find_known_url_difference;
using testing::known_url_differences;
using testing::parse_url_case;
using testing::url_components;
using testing::url_corpus;

TEST(UrlCorpus, EveryComponentMatchesNode) {
  const JsonValue& urls = url_corpus()["urls"];
  // The size floor stops an empty or truncated corpus from passing with nothing checked.
  ASSERT_GE(urls.size(), 500u);
  for (const JsonValue& entry : urls) {
    // Listed differences are checked separately, by the next test.
    if (find_known_url_difference(entry["input"].get<std::string>())) continue;
    auto url = parse_url_case(entry);
    if (entry["failure"].get<bool>()) {
      EXPECT_FALSE(url) << describe_url_case(entry) << " parsed as " << (url ? url->href() : "");
      continue;
    }
    if (!url) {
      ADD_FAILURE() << describe_url_case(entry) << " failed: " << url.error().reason << ", Node gives "
                    << entry["href"].get<std::string>();
      continue;
    }
    // Every component that url_components gives is compared with the corpus field of the same
    // name.
    for (const auto& [field, value] : url_components(*url)) {
      EXPECT_EQ(value, entry[field].get<std::string>()) << field << " of " << describe_url_case(entry);
    }
  }
}

// Each listed input must be found in the corpus and must give its listed href. It must also still
// differ from Node, so a difference the parser no longer has gets reported.
TEST(UrlCorpus, KnownDifferencesGiveTheirOwnResult) {
  for (const auto& known : known_url_differences()) {
    bool found = false;
    for (const JsonValue& entry : url_corpus()["urls"]) {
      if (entry["input"] != known.input) continue;
      found = true;
      auto url = parse_url_case(entry);
      EXPECT_EQ(url ? url->href() : "", known.our_href)
          << describe_url_case(entry) << " (" << known.why << ")";
      // Node's result is an empty string when Node fails and its href otherwise; if ours equals
      // it, the entry is obsolete.
      EXPECT_NE(entry["failure"].get<bool>() ? "" : entry["href"].get<std::string>(), known.our_href)
          << describe_url_case(entry) << " now agrees with Node; drop it from the list";
    }
    EXPECT_TRUE(found) << known.input;
  }
}

// Pairs are compared in order, duplicates included, because both sides are vectors.
TEST(UrlCorpus, FormPairsMatchUrlSearchParams) {
  for (const JsonValue& entry : url_corpus()["forms"]) {
    std::vector<std::pair<std::string, std::string>> expected;
    for (const JsonValue& pair : entry["pairs"]) expected.emplace_back(pair[0], pair[1]);
    EXPECT_EQ(parse_form_urlencoded(entry["input"].get<std::string>()), expected) << describe_url_case(entry);
  }
}

TEST(UrlCorpus, SettersMatchNode) {
  for (const JsonValue& entry : url_corpus()["setters"]) {
    auto url = parse_url(entry["url"].get<std::string>());
    ASSERT_TRUE(url) << entry.dump();
    // When the start URL is listed, the parser's own starting href must be the listed one before
    // any setter runs.
    const auto* start_differs = testing::find_known_setter_start_difference(entry["url"].get<std::string>());
    if (start_differs) {
      EXPECT_EQ(url->href(), start_differs->our_href) << entry.dump();
    }
    const std::string setter = entry["setter"].get<std::string>();
    const std::string value = entry["value"].get<std::string>();
    if (setter == "pathname") url->set_pathname(value);
    if (setter == "search") url->set_search(value);
    if (setter == "hash") url->set_hash(value);
    std::string expected = entry["href"].get<std::string>();
    // The final empty segment after "..", as in the known differences of the parser.
    if (setter == "pathname" && value == ".." && url->scheme() == "foo") expected += "/";
    // A listed start must still end up different from Node's result; otherwise its entry is
    // obsolete.
    if (start_differs) {
      EXPECT_NE(url->href(), expected)
          << entry.dump() << " now agrees with Node; drop its start from the list (" << start_differs->why
          << ")";
      continue;
    }
    EXPECT_EQ(url->href(), expected) << entry.dump();
  }
}

}  // namespace
}  // namespace velmorant
