#pragma once

#include <cstddef>
#include <string_view>

namespace velmorant {

// Length in bytes of the character at the start of a non-empty text; a byte that does not begin a
// well-formed sequence counts as one character of its own.
std::size_t utf8_char_length(std::string_view text);

}  // namespace velmorant
