/*
 * Screens readiness texts with the shared credential check, using the readiness marker list
 * instead of the write-package markers.
 */
#include "integrations/readiness_report/readiness_secret_screen.hpp"

#include <string>

#include "integrations/readiness_report/readiness_catalogue.hpp"
#include "support/credential_screen.hpp"
#include "support/text.hpp"

namespace velmorant {

bool is_readiness_credential_like(std::string_view text) {
  return is_credential_like(text, kReadinessSecretMarkers);
}

}  // namespace velmorant
