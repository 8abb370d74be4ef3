#include "support/loopback_https_server.hpp"

#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <chrono>

namespace velmorant::testing {
namespace {

struct KeyDeleter {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertificateDeleter {
  void operator()(X509* certificate) const { X509_free(certificate); }
};

// The context names the certificate as both issuer and subject, with no config database. If
// OpenSSL cannot build the extension from the text, the certificate is left without it.
// X509_add_ext stores a copy, so the local extension is freed here.
void add_extension(X509* certificate, int nid, const char* value) {
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  X509V3_set_ctx(&context, certificate, certificate, nullptr, nullptr, 0);
  if (X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value)) {
    X509_add_ext(certificate, extension, -1);
    X509_EXTENSION_free(extension);
  }
}

std::unique_ptr<X509, CertificateDeleter> self_signed_certificate(EVP_PKEY* key) {
  std::unique_ptr<X509, CertificateDeleter> certificate{X509_new()};
  // The version field counts from zero, so 2 means X.509 v3, which the subjectAltName extension
  // needs.
  X509_set_version(certificate.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(certificate.get()), 1);
  // Valid from an hour before now, so a client whose clock runs slightly behind still accepts the
  // dates.
  X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -3600);
  // Expires 86400 seconds, one day, after now.
  X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 3600L * 24);
  X509_set_pubkey(certificate.get(), key);
  X509_NAME* name = X509_get_subject_name(certificate.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("localhost"),
                             -1, -1, 0);
  // Setting the issuer to the subject name, then signing with the certificate's own key below,
  // makes it self-signed.
  X509_set_issuer_name(certificate.get(), name);
  add_extension(certificate.get(), NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1");
  X509_sign(certificate.get(), key, EVP_sha256());
  return certificate;
}

}  // namespace

LoopbackHttpsServer::LoopbackHttpsServer() {
  std::unique_ptr<EVP_PKEY, KeyDeleter> key{EVP_EC_gen("P-256")};
  // Without a key, server_ stays null and valid() returns false.
  if (!key) return;
  auto certificate = self_signed_certificate(key.get());
  // The server takes its own references to both.
  server_ = std::make_unique<httplib::SSLServer>(certificate.get(), key.get());
  // An invalid server leaves port_ at 0 and starts no thread, so the destructor has nothing to
  // join.
  if (!server_->is_valid()) return;
  server_->Get(".*", [](const httplib::Request&, httplib::Response& response) {
    response.set_content("secure", "text/plain");
  });
  port_ = server_->bind_to_any_port("127.0.0.1");
  // The thread uses this object's server_, so the destructor must stop and join it before server_
  // is destroyed.
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // Polls every millisecond for up to 5000 tries, about five seconds, so a test can connect right
  // after construction. If the server is still not running after that, the constructor returns
  // anyway.
  for (int i = 0; i < 5000 && !server_->is_running(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds{1});
}

LoopbackHttpsServer::~LoopbackHttpsServer() {
  if (thread_.joinable()) {
    // stop() makes listen_after_bind return; without it, join() would wait forever.
    server_->stop();
    thread_.join();
  }
}

bool LoopbackHttpsServer::valid() const {
  return server_ && server_->is_valid() && port_ > 0;
}

}  // namespace velmorant::testing
