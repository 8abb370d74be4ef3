#pragma once

#include <array>
#include <expected>
#include <string>
#include <string_view>

#include "platform/shell.hpp"
#include "support/json_record.hpp"

namespace velmorant {

enum class ExternalUrlError { invalid_url, unsafe_url, browser_open_failed };

template <>
struct EnumDescription<ExternalUrlError> {
  static constexpr std::array<std::string_view, 3> wire_names{"invalidUrl", "unsafeUrl", "browserOpenFailed"};
};

// Query keys that would hand a credential to the browser (compared decoded and ASCII lower-cased).
inline constexpr std::array<std::string_view, 11> kCredentialQueryKeys{
    "pwd",      "auth",         "token",         "apikey",        "secret",       "api_key",
    "password", "access_token", "authorization", "client_secret", "refresh_token"};

// A plain http(s) address without user name, password, fragment or credential query key: gives the trimmed
// text, or "invalidUrl" / "unsafeUrl". A text holding a NUL byte is "invalidUrl": it could not reach the
// browser whole.
std::expected<std::string, ExternalUrlError> check_external_url(std::string_view text);

// Checks the address and hands the trimmed text (not the parser's form of it) to the shell's opener.
std::expected<void, ExternalUrlError> open_external_auth_url(Shell& shell, std::string_view text);

}  // namespace velmorant
