#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "integrations/write_package/write_package_request.hpp"

namespace velmorant {

// Tested in this order on an ASCII lower-case copy of each text.
inline constexpr std::array<std::string_view, 12> kWriteSecretMarkers{
    "authorization:", "bearer ", "api_key",   "apikey", "secret=",      "usr=",
    "user=",          "pwd=",    "password=", "token=", "access_token", "connectionstring="};

// A field value nested this deep (or deeper) counts as a hit; it also bounds every later walk of a value.
inline constexpr std::size_t kSecretScreenDepthLimit = 64;

bool is_secret_like_text(std::string_view text);

// Every string and every object key at any depth; numbers are never turned into text.
bool is_secret_like_value(const JsonValue& value, std::size_t depth);

// The texts and field values of a request, in the planner's order; true at the first hit.
bool request_holds_secret_material(const WritePackageRequest& request);

}  // namespace velmorant
