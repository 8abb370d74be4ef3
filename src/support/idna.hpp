#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velmorant {

// UTS #46 ToASCII, non-transitional, on a UTF-8 domain (libidn2). None when the domain is refused.
std::optional<std::string> domain_to_ascii_idna(std::string_view utf8_domain);

}  // namespace velmorant
