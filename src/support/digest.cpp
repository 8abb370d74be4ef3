/*
 * Wraps libcrypto's EVP interface as a streaming SHA-256 hasher whose context sits behind a
 * unique_ptr, and builds on it a one-shot hash, hex encoding and short prefixed identifiers.
 * Construction initialises the context; update may run repeatedly before finish.
 */
#include "support/digest.hpp"

#include <openssl/evp.h>

namespace velmorant {

struct Sha256::State {
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  ~State() { EVP_MD_CTX_free(context); }
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
  EVP_DigestInit_ex(state_->context, EVP_sha256(), nullptr);
}

// Defaulted here, where State is complete, so unique_ptr can delete it.
Sha256::~Sha256() = default;

void Sha256::update(const void* data, std::size_t size) {
  EVP_DigestUpdate(state_->context, data, size);
}

Sha256Digest Sha256::finish() {
  Sha256Digest digest{};
  unsigned int length = 0;
  EVP_DigestFinal_ex(state_->context, digest.data(), &length);
  return digest;
}

Sha256Digest sha256(std::string_view bytes) {
  Sha256 hasher;
  hasher.update(bytes);
  return hasher.finish();
}

std::string hex_digest(const Sha256Digest& digest) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(64);
  for (std::uint8_t byte : digest) {
    out.push_back(kHex[byte >> 4]);
    out.push_back(kHex[byte & 0xF]);
  }
  return out;
}

std::string digest_id(std::string_view prefix, std::string_view text) {
  // Sixteen hex characters keep the first 8 digest bytes; prefix "req-" gives 20 characters.
  return std::string(prefix) + hex_digest(sha256(text)).substr(0, 16);
}

}  // namespace velmorant
