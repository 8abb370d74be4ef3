// The parser against the web-platform-tests URL suite in tests/data/url/: every parsing case, and the
// cases of the three setters that the system uses.
#include <gtest/gtest.h>

#include "support/json_parse.hpp"
#include "support/return_if_error.hpp"
#include "support/url.hpp"
#include "testing/test_data.hpp"
#include "testing/url_corpus.hpp"

namespace velmorant {
namespace {

using testing::describe_url_case;
using testing::parse_url_case;
using testing::url_components;

std::expected<JsonValue, std::string> read_suite(std::string_view file) {
  VELMORANT_ASSIGN_OR_RETURN(const std::string text, testing::read_test_data(file));
  auto suite = parse_json(text);
  if (!suite) return std::unexpected(std::string(file) + ": " + suite.error());
  return suite;
}

// The suite also gives "origin" and "searchParams", which the parser does not offer.
TEST(UrlSuite, EveryParsingCaseGivesItsComponentsOrItsFailure) {
  const auto suite = read_suite("url/urltestdata.json");
  ASSERT_TRUE(suite) << suite.error();
  ASSERT_TRUE(suite->is_array());
  for (const JsonValue& entry : *suite) {
    if (entry.is_string()) continue;  // a comment
    auto url = parse_url_case(entry);
    if (entry.value("failure", false)) {
      EXPECT_FALSE(url) << describe_url_case(entry) << " parsed as " << (url ? url->href() : "");
      continue;
    }
    if (!url) {
      ADD_FAILURE() << describe_url_case(entry) << " failed (" << url.error().reason << "), expected "
                    << entry["href"].get<std::string>();
      continue;
    }
    for (const auto& [name, value] : url_components(*url)) {
      if (!entry.contains(name)) continue;
      EXPECT_EQ(value, entry[name].get<std::string>()) << name << " of " << describe_url_case(entry);
    }
  }
}

// Failure texts show a URL through url_without_credentials: of every input that parses on its own with a
// host, it must cut exactly the user name and password, so that what is left reads as the same URL.
TEST(UrlSuite, EveryInputWithoutCredentialsIsTheSameUrlWithoutUserOrPassword) {
  const auto suite = read_suite("url/urltestdata.json");
  ASSERT_TRUE(suite) << suite.error();
  int with_credentials = 0;
  for (const JsonValue& entry : *suite) {
    if (entry.is_string()) continue;
    const std::string input = entry["input"].get<std::string>();
    auto url = parse_url(input);
    if (!url || !url->has_host()) continue;
    const std::string shown = url_without_credentials(input);
    auto reread = parse_url(shown);
    ASSERT_TRUE(reread) << describe_url_case(entry) << " shown as " << shown;
    auto expected = url_components(*url);
    expected["username"] = "";
    expected["password"] = "";
    expected["href"] = reread->href();  // compared through its parts
    EXPECT_EQ(url_components(*reread), expected) << describe_url_case(entry) << " shown as " << shown;
    if (!url->username().empty() || !url->password().empty()) ++with_credentials;
  }
  EXPECT_GT(with_credentials, 0) << "the suite holds inputs with credentials";
}

TEST(UrlSuite, PathnameSearchAndHashSettersGiveTheirExpectedComponents) {
  const auto suite = read_suite("url/setters_tests.json");
  ASSERT_TRUE(suite) << suite.error();
  for (const std::string setter : {"pathname", "search", "hash"}) {
    ASSERT_TRUE(suite->contains(setter)) << setter;
    for (const JsonValue& entry : (*suite)[setter]) {
      const std::string shows =
          setter + " = " + entry["new_value"].dump() + " on " + entry["href"].dump() +
          (entry.contains("comment") ? " (" + entry["comment"].get<std::string>() + ")" : "");
      auto url = parse_url(entry["href"].get<std::string>());
      ASSERT_TRUE(url) << shows;
      const std::string value = entry["new_value"].get<std::string>();
      if (setter == "pathname") url->set_pathname(value);
      if (setter == "search") url->set_search(value);
      if (setter == "hash") url->set_hash(value);
      const auto components = url_components(*url);
      for (const auto& [name, expected] : entry["expected"].items()) {
        auto found = components.find(name);
        ASSERT_NE(found, components.end()) << name << " in " << shows;
        EXPECT_EQ(found->second, expected.get<std::string>()) << name << " after " << shows;
      }
    }
  }
}

// An internationalised host, and its punycode form, pass the scan's URL step; the ASCII form is what
// every later step sees.
TEST(UrlSuite, InternationalHostsMapToTheirPunycodeForm) {
  struct Case {
    const char* input;
    const char* href;  // empty: refused
  };
  const std::vector<Case> cases{
      {"http://\xE2\x98\x83.net/", "http://xn--n3h.net/"},
      {"http://xn--n3h.net/", "http://xn--n3h.net/"},
      {"https://%e2%98%83", "https://xn--n3h/"},
      {"http://M\xC3\x9CNCHEN.de/", "http://xn--mnchen-3ya.de/"},
      {"http://fa\xC3\x9F.de/", "http://xn--fa-hia.de/"},      // non-transitional: the sharp s stays
      {"http://-\xC3\xBC-.com/", "http://xn-----xka.com/"},    // no hyphen checks
      {"http://a\xE3\x80\x82\xC3\xBC/", "http://a.xn--tda/"},  // an ideographic full stop separates labels
      {"http://a..b/", "http://a..b/"},                        // no DNS length checks, empty labels included
      {"http://\xC3\xBC"
       "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa/",
       "http://xn--aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa-tgh/"},
      {"http://xn--a.com/", ""},  // not valid punycode
      {"http://a\xE2\x80\x8D"
       "b.com/",
       ""},  // a joiner outside the context that allows it
      {"http://\xD7\x90"
       "a.com/",
       ""},  // a Hebrew letter then a Latin one breaks the bidi rule
  };
  for (const auto& c : cases) {
    auto url = parse_url(c.input);
    EXPECT_EQ(url ? url->href() : "", c.href) << c.input;
  }
}

}  // namespace
}  // namespace velmorant
