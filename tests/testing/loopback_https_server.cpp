/*
 * Runs an HTTPS server on the loopback address, with a certificate chain made in memory at
 * construction: a fresh P-256 root that signs itself and a leaf for localhost and 127.0.0.1. The
 * constructor generates both keys and builds and signs both certificates. It keeps their PEM text
 * and the root's hashed name so tests can install them as trust. It then registers catch-all GET
 * and POST handlers and listens on a thread of its own. serve() and redirect() fill maps that the
 * handlers read under one mutex, and a failure before listening leaves valid() false.
 */
#include "testing/loopback_https_server.hpp"

#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <chrono>
#include <cstdio>

namespace velmorant::testing {
namespace {

struct KeyDeleter {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertificateDeleter {
  void operator()(X509* certificate) const { X509_free(certificate); }
};
struct BioDeleter {
  void operator()(BIO* bio) const { BIO_free(bio); }
};
using Certificate = std::unique_ptr<X509, CertificateDeleter>;

// The context names issuer and subject so that "hash" can take the subject's key and "keyid" the
// issuer's subject key identifier; a value OpenSSL rejects adds no extension.
void add_extension(X509* certificate, X509* issuer, int nid, const char* value) {
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
  if (X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value)) {
    X509_add_ext(certificate, extension, -1);
    X509_EXTENSION_free(extension);
  }
}

Certificate new_certificate(EVP_PKEY* key, const char* common_name, long serial) {
  Certificate certificate{X509_new()};
  // 2 is X.509 version 3, counted from zero, which extensions need.
  X509_set_version(certificate.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(certificate.get()), serial);
  // Valid from an hour ago to a day ahead, so a check made at once falls inside the window.
  X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 3600L * 24);
  X509_set_pubkey(certificate.get(), key);
  X509_NAME_add_entry_by_txt(X509_get_subject_name(certificate.get()), "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(common_name), -1, -1, 0);
  return certificate;
}

Certificate root_certificate(EVP_PKEY* root_key) {
  // Self-signed: its issuer is its own subject and its own key signs it; the extensions are added
  // before X509_sign, since the signature covers them.
  Certificate root = new_certificate(root_key, "Velmorant Test Private Root", 1);
  X509_set_issuer_name(root.get(), X509_get_subject_name(root.get()));
  add_extension(root.get(), root.get(), NID_basic_constraints, "critical,CA:TRUE");
  add_extension(root.get(), root.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
  add_extension(root.get(), root.get(), NID_subject_key_identifier, "hash");
  X509_sign(root.get(), root_key, EVP_sha256());
  return root;
}

Certificate server_certificate(EVP_PKEY* key, X509* root, EVP_PKEY* root_key) {
  // Serial 2 keeps it apart from the root's 1; the root must already carry its subject key
  // identifier, which the authority key identifier below copies.
  Certificate leaf = new_certificate(key, "localhost", 2);
  X509_set_issuer_name(leaf.get(), X509_get_subject_name(root));
  add_extension(leaf.get(), root, NID_basic_constraints, "critical,CA:FALSE");
  add_extension(leaf.get(), root, NID_ext_key_usage, "serverAuth");
  add_extension(leaf.get(), root, NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1");
  add_extension(leaf.get(), root, NID_authority_key_identifier, "keyid");
  X509_sign(leaf.get(), root_key, EVP_sha256());
  return leaf;
}

std::string pem_of(X509* certificate) {
  std::unique_ptr<BIO, BioDeleter> bio{BIO_new(BIO_s_mem())};
  // Returns an empty string when the buffer or the PEM cannot be made.
  if (!bio || PEM_write_bio_X509(bio.get(), certificate) != 1) return {};
  char* data = nullptr;
  // The memory buffer's data is not NUL-terminated, so this length bounds the copy, made before
  // the buffer is freed.
  const long length = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<std::size_t>(length));
}

std::string hashed_name_of(X509* certificate) {
  char name[16];
  // Eight hex digits of the subject hash and ".0", 11 bytes with the terminator; ".0" marks the
  // first certificate under that hash in a hashed folder.
  std::snprintf(name, sizeof name, "%08lx.0", X509_subject_name_hash(certificate));
  return name;
}

}  // namespace

LoopbackHttpsServer::LoopbackHttpsServer() {
  std::unique_ptr<EVP_PKEY, KeyDeleter> root_key{EVP_EC_gen("P-256")};
  std::unique_ptr<EVP_PKEY, KeyDeleter> key{EVP_EC_gen("P-256")};
  // Without keys the server stays null and no thread starts; valid() and the destructor both allow
  // for that.
  if (!root_key || !key) return;
  Certificate root = root_certificate(root_key.get());
  Certificate leaf = server_certificate(key.get(), root.get(), root_key.get());
  root_pem_ = pem_of(root.get());
  root_hashed_name_ = hashed_name_of(root.get());
  server_pem_ = pem_of(leaf.get());
  // The server takes its own references to both.
  server_ = std::make_unique<httplib::SSLServer>(leaf.get(), key.get());
  if (!server_->is_valid()) return;
  server_->Post(".*", [this](const httplib::Request& request, httplib::Response& response) {
    // Handlers run on the server thread while the test may call serve() or redirect(), so the maps
    // are read under the same mutex.
    std::lock_guard lock{bodies_mutex_};
    if (!answer_redirect(request.path, response)) response.status = 404;
  });
  server_->Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
    std::lock_guard lock{bodies_mutex_};
    // A redirect wins over a served body for the same path.
    if (answer_redirect(request.path, response)) return;
    auto found = bodies_.find(request.path);
    if (found == bodies_.end()) {
      response.set_content("secure", "text/plain");
    } else {
      response.set_content(found->second.first, found->second.second);
    }
  });
  port_ = server_->bind_to_any_port("127.0.0.1");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // stop() does nothing until the loop runs, so the constructor waits up to about five seconds for
  // it.
  for (int i = 0; i < 5000 && !server_->is_running(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds{1});
}

LoopbackHttpsServer::~LoopbackHttpsServer() {
  // Only a started server is stopped and joined; an early return in the constructor leaves the
  // thread unjoinable.
  if (thread_.joinable()) {
    server_->stop();
    thread_.join();
  }
}

bool LoopbackHttpsServer::valid() const {
  // Checks the setup steps in turn: the keys, the TLS context, the bound port and the root's PEM.
  return server_ && server_->is_valid() && port_ > 0 && !root_pem_.empty();
}

void LoopbackHttpsServer::serve(const std::string& path, std::string body, std::string content_type) {
  std::lock_guard lock{bodies_mutex_};
  // A later call for the same path replaces the earlier body and type.
  bodies_[path] = {std::move(body), std::move(content_type)};
}

void LoopbackHttpsServer::redirect(const std::string& path, int status, std::string location) {
  std::lock_guard lock{bodies_mutex_};
  redirects_[path] = {status, std::move(location)};
}

bool LoopbackHttpsServer::answer_redirect(const std::string& path, httplib::Response& response) {
  auto found = redirects_.find(path);
  if (found == redirects_.end()) return false;
  response.status = found->second.first;
  response.set_header("Location", found->second.second);
  return true;
}

}  // namespace velmorant::testing
