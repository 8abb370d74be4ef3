/*
 * Turns the base URL setting into the text that requests are joined to, stripping trailing slashes
 * before parsing and again after the path is set.
 */
#include "command_bus/api_base_url.hpp"

#include "support/text.hpp"
#include "support/url.hpp"

namespace velmorant {
namespace {

std::string_view without_trailing_slashes(std::string_view text) {
  while (text.ends_with('/')) text.remove_suffix(1);
  return text;
}

}  // namespace

std::string normalize_api_base_url(std::string_view setting) {
  std::string_view trimmed = without_trailing_slashes(trim_unicode_whitespace(setting));
  auto url = parse_url(trimmed);
  if (!url) return std::string(trimmed);
  std::string path = url->pathname();
  if (path.empty() || path == "/") {
    url->set_pathname("/api");
  } else {
    url->set_pathname(without_trailing_slashes(path));
  }
  return std::string(without_trailing_slashes(url->href()));
}

}  // namespace velmorant
