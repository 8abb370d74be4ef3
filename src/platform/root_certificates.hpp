#pragma once

// The public root certificates that every HTTPS server is verified against: Mozilla's set as Debian's
// ca-certificates package ships it, built into the program. The machine's own certificate store (its
// bundle, its hashed folder, SSL_CERT_FILE, SSL_CERT_DIR, CURL_CA_BUNDLE) is never read, so a root that
// an administrator adds there is not trusted.

#include <string_view>

namespace velmorant {

// Concatenated PEM certificates.
std::string_view built_in_root_certificates();

}  // namespace velmorant
