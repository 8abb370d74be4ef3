#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/page_call.hpp"

namespace velmorant {

// Who may call a command: window label patterns (globs) and whether it serves local or remote content.
struct GrantRecord {
  std::span<const std::string_view> window_patterns;
  bool local_content = true;
};

// The one grant of every allowed built-in command: the window "main" showing local content.
extern const GrantRecord kMainWindowLocalContent;

// Local content is the application's own front end: pages of the development server's origin.
bool is_local_content(std::string_view page_url);

// Whether a grant record admits this caller.
bool grant_admits(const GrantRecord& grant, const PageCaller& caller);

// Glob match where "*" stands for any run of characters.
bool glob_match(std::string_view pattern, std::string_view text);

// The opener's URL scope for links the page asks it to open: the text parsed as a URL and serialised, when
// that serialisation matches one of the scope's patterns; none for text that is not a URL or is outside.
std::optional<std::string> opener_scoped_url(std::string_view text);

}  // namespace velmorant
