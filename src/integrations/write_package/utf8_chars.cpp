/*
 * Measures the UTF-8 character at the front of a non-empty text, so callers can step through it
 * one character at a time.
 */
#include "integrations/write_package/utf8_chars.hpp"

#include "support/text.hpp"

namespace velmorant {

std::size_t utf8_char_length(std::string_view text) {
  auto lead = static_cast<unsigned char>(text.front());
  // A stray continuation byte (0x80–0xBF) is given length 2 here, then fails validation and falls
  // back to 1.
  std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  if (length == 1 || length > text.size() || !is_valid_utf8(text.substr(0, length))) return 1;
  return length;
}

}  // namespace velmorant
