#pragma once

#include <string_view>

namespace velmorant {

// A text that looks like it carries credentials: on an ASCII lower-case copy, a ";", a "://" together with
// an "@", or one of the readiness secret markers.
bool is_readiness_credential_like(std::string_view text);

}  // namespace velmorant
