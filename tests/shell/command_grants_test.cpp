#include "shell/command_grants.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace velmorant {
namespace {

TEST(CommandGrants, GlobPatternsMatchWholeTexts) {
  struct Case {
    const char* pattern;
    const char* text;
    bool matches;
  };
  const std::vector<Case> cases = {
      {"main", "main", true},
      {"main", "main2", false},
      {"main", "Main", false},
      {"https://*", "https://a/b", true},
      {"https://*", "https:/a", false},
      {"http://*", "HTTP://a", false},
      {"tel:*", "tel:", true},
      {"a*b*c", "aXbYbZc", true},
      {"a*b", "ab", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(glob_match(c.pattern, c.text), c.matches) << c.pattern << " ~ " << c.text;
}

TEST(CommandGrants, OpenerScopeMatchesTheUrlAsParsedAndSerialised) {
  struct Case {
    const char* shows;
    const char* text;
    std::optional<std::string> opened;  // none: refused
  };
  const std::vector<Case> cases = {
      {"a plain https address", "https://host.example/a?b=1", "https://host.example/a?b=1"},
      {"a scheme in capitals is lower-cased", "HTTPS://Host.Example/", "https://host.example/"},
      {"blanks around the address are dropped", " https://host.example/ \n", "https://host.example/"},
      {"an address without a path gets its slash", "http://host.example", "http://host.example/"},
      {"mail and phone links", "mailto:someone@example.com", "mailto:someone@example.com"},
      {"a phone link in capitals", "TEL:+1-555-0100", "tel:+1-555-0100"},
      {"http with nothing after it is no URL", "http://", std::nullopt},
      {"https with an empty host is no URL", "https:///", std::nullopt},
      {"a bad port is no URL", "https://host.example:99999/", std::nullopt},
      {"a relative address is no URL", "/index.html", std::nullopt},
      {"plain text is no URL", "host.example", std::nullopt},
      {"an empty text", "", std::nullopt},
      {"another scheme is outside", "ftp://files.example/x", std::nullopt},
      {"a script is outside", "javascript:alert(1)", std::nullopt},
      {"a file is outside", "FILE:///etc/passwd", std::nullopt},
      {"a scheme that only starts like http", "https-evil://host.example/", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(opener_scoped_url(c.text), c.opened) << c.shows;
}

}  // namespace
}  // namespace velmorant
