/*
 * Hands out the built-in PEM text as a view, its last byte left out.
 */
#include "platform/root_certificates.hpp"

#include "root_certificates_pem.hpp"

namespace velmorant {

std::string_view built_in_root_certificates() {
  return {root_certificates_pem, sizeof(root_certificates_pem) - 1};
}

}  // namespace velmorant
