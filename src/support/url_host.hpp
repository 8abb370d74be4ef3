#pragma once

// The URL Standard's host parser: domains, IPv4 and IPv6 addresses and opaque hosts, each returned in
// its serialised form.

#include <expected>
#include <string>
#include <string_view>

namespace velmorant::url_detail {

// `is_opaque` is true for the hosts of non-special URLs. The failure text names what was refused.
std::expected<std::string, std::string> parse_host(std::string_view input, bool is_opaque);

}  // namespace velmorant::url_detail
