#include "shell/external_url.hpp"

#include <algorithm>

#include "support/return_if_error.hpp"
#include "support/text.hpp"
#include "support/url.hpp"

namespace velmorant {
namespace {

bool is_credential_key(std::string_view name) {
  return std::find(kCredentialQueryKeys.begin(), kCredentialQueryKeys.end(), name) !=
         kCredentialQueryKeys.end();
}

bool carries_credentials(const Url& url) {
  if (!url.username().empty() || !url.password().empty() || url.fragment()) return true;
  for (const auto& [name, value] : parse_form_urlencoded(url.query().value_or(""))) {
    std::string key = ascii_lowercase(name);
    if (!key.empty() && is_credential_key(key)) return true;
  }
  return false;
}

}  // namespace

std::expected<std::string, ExternalUrlError> check_external_url(std::string_view text) {
  std::string_view trimmed = trim_unicode_whitespace(text);
  // The browser is handed this text, not the parser's form of it, and no opener can pass a NUL on: such a
  // text would be opened cut short after being checked whole.
  if (trimmed.find('\0') != std::string_view::npos) return std::unexpected(ExternalUrlError::invalid_url);
  auto url = parse_url(trimmed);
  if (!url) return std::unexpected(ExternalUrlError::invalid_url);
  if (url->scheme() != "http" && url->scheme() != "https")
    return std::unexpected(ExternalUrlError::invalid_url);
  if (carries_credentials(*url)) return std::unexpected(ExternalUrlError::unsafe_url);
  return std::string(trimmed);
}

std::expected<void, ExternalUrlError> open_external_auth_url(Shell& shell, std::string_view text) {
  VELMORANT_ASSIGN_OR_RETURN(std::string checked, check_external_url(text));
  if (!shell.open_url(checked)) return std::unexpected(ExternalUrlError::browser_open_failed);
  return {};
}

}  // namespace velmorant
