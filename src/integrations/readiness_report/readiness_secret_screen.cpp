#include "integrations/readiness_report/readiness_secret_screen.hpp"

#include <string>

#include "integrations/readiness_report/readiness_catalogue.hpp"
#include "support/text.hpp"

namespace velmorant {

bool is_readiness_credential_like(std::string_view text) {
  const std::string lowered = ascii_lowercase(text);
  if (lowered.find(';') != std::string::npos) return true;
  if (lowered.find("://") != std::string::npos && lowered.find('@') != std::string::npos) return true;
  for (std::string_view marker : readiness_secret_markers) {
    if (lowered.find(marker) != std::string::npos) return true;
  }
  return false;
}

}  // namespace velmorant
