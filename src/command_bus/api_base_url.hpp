#pragma once

#include <string>
#include <string_view>

namespace velmorant {

// The base URL that every service request is joined to as text: trimmed, without trailing "/", with the
// path "/api" when the setting names none. A setting that does not parse is kept as trimmed, and the
// requests then fail with the client's error.
std::string normalize_api_base_url(std::string_view setting);

}  // namespace velmorant
