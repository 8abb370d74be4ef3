#include "shell/command_grants.hpp"

#include <algorithm>
#include <array>

#include "shell/app_config.hpp"
#include "support/url.hpp"

namespace velmorant {
namespace {

constexpr std::array<std::string_view, 1> kMainWindowPatterns{kMainWindowLabel};

constexpr std::string_view kOpenerUrlScope[] = {"mailto:*", "tel:*", "http://*", "https://*"};

}  // namespace

constexpr GrantRecord kMainWindowLocalContent{kMainWindowPatterns, true};

bool is_local_content(std::string_view page_url) {
  // WebKit hands over normalised URLs, so the origin is the text up to the path's first slash.
  std::string_view origin = kDevelopmentOrigin;
  return page_url.starts_with(origin) && page_url.size() > origin.size() && page_url[origin.size()] == '/';
}

bool glob_match(std::string_view pattern, std::string_view text) {
  // Iterative wildcard match with backtracking to the last star.
  std::size_t p = 0, t = 0, star = std::string_view::npos, resume = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool grant_admits(const GrantRecord& grant, const PageCaller& caller) {
  if (grant.local_content && !is_local_content(caller.page_url)) return false;
  if (!grant.local_content) return false;  // no grant serves remote content
  return std::ranges::any_of(grant.window_patterns, [&](std::string_view pattern) {
    return glob_match(pattern, caller.window_label);
  });
}

std::optional<std::string> opener_scoped_url(std::string_view text) {
  // Matched on the parser's form, so "HTTPS://a/" and " https://a/" are in and "http://" alone is out.
  auto url = parse_url(text);
  if (!url) return std::nullopt;
  std::string serialised = url->href();
  if (!std::ranges::any_of(kOpenerUrlScope,
                           [&](std::string_view pattern) { return glob_match(pattern, serialised); }))
    return std::nullopt;
  return serialised;
}

}  // namespace velmorant
