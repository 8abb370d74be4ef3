#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "support/json_value.hpp"

namespace velmorant {

// Arrays and objects may nest at most this deep; deeper documents are refused before they can exhaust the
// stack of anything that walks the tree.
inline constexpr int kJsonMaxDepth = 127;

// Strict RFC 8259 parser: invalid UTF-8 and trailing text are refused, "-0" is the unsigned integer 0, an
// integer outside both 64-bit ranges becomes a float, and a number whose magnitude overflows a double is
// refused with "number out of range".
std::expected<JsonValue, std::string> parse_json(std::string_view text);

}  // namespace velmorant
