#pragma once

#include <span>
#include <string_view>

namespace velmorant {

// The shared shape of every secret screen: on an ASCII lower-case copy, a text is credential-like when it
// holds ";", or "://" together with "@", or any of the caller's markers (each screen has its own list).
bool is_credential_like(std::string_view text, std::span<const std::string_view> markers);

}  // namespace velmorant
