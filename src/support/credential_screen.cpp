/*
 * Screens text for secret-looking content by searching one lower-cased copy for fixed patterns,
 * then the caller's markers, stopping at the first hit.
 */
#include "support/credential_screen.hpp"

#include <string>

#include "support/text.hpp"

namespace velmorant {

bool is_credential_like(std::string_view text, std::span<const std::string_view> markers) {
  const std::string lowered = ascii_lowercase(text);
  if (lowered.find(';') != std::string::npos) return true;
  if (lowered.find("://") != std::string::npos && lowered.find('@') != std::string::npos) return true;
  // Markers are not lowered, so only lower-case markers can match.
  for (std::string_view marker : markers) {
    if (lowered.find(marker) != std::string::npos) return true;
  }
  return false;
}

}  // namespace velmorant
