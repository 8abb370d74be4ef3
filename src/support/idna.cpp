#include "platform/idna.hpp"

#include <idn2.h>

#include <cstdlib>
#include <memory>

namespace velmorant {

std::optional<std::string> domain_to_ascii_idna(std::string_view utf8_domain) {
  if (utf8_domain.find('\0') != std::string_view::npos) return std::nullopt;
  std::string input(utf8_domain);
  char* output = nullptr;
  int rc = idn2_lookup_u8(reinterpret_cast<const uint8_t*>(input.c_str()),
                          reinterpret_cast<uint8_t**>(&output), IDN2_NONTRANSITIONAL | IDN2_NFC_INPUT);
  std::unique_ptr<char, decltype(&idn2_free)> owned(output, &idn2_free);
  if (rc != IDN2_OK || output == nullptr) return std::nullopt;
  return std::string(output);
}

}  // namespace velmorant
