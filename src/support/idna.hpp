#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velmorant {

// UTS #46 ToASCII of a UTF-8 domain with the URL Standard's settings: non-transitional processing,
// CheckBidi and CheckJoiners on, no STD3 rules, no hyphen checks, no DNS length checks (empty labels
// included). None when the domain is refused.
std::optional<std::string> domain_to_ascii_idna(std::string_view utf8_domain);

}  // namespace velmorant
