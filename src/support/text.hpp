#pragma once

#include <string>
#include <string_view>

namespace velmorant {

// Removes leading and trailing characters of the Unicode White_Space set. Bytes that are not valid UTF-8
// are never white space, so the result is always a slice of the input.
std::string_view trim_unicode_whitespace(std::string_view text);

// A text is blank when nothing remains after trimming.
bool is_blank(std::string_view text);

std::string ascii_lowercase(std::string_view text);

// Byte order: unsigned bytes, a prefix first (std::string_view's own comparison, named for the reader).
inline bool byte_less(std::string_view a, std::string_view b) {
  return a < b;
}

bool is_valid_utf8(std::string_view text);

// Replaces every ill-formed UTF-8 sequence with U+FFFD (maximal subparts, as the Encoding Standard does).
std::string utf8_lossy(std::string_view bytes);

// The same for a text that is usually valid already: checked first, and given back as it is (not copied)
// unless it must be rebuilt.
std::string to_valid_utf8(std::string text);

}  // namespace velmorant
