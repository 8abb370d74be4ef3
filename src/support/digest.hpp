#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace velmorant {

using Sha256Digest = std::array<std::uint8_t, 32>;

// Streaming SHA-256 (OpenSSL's libcrypto), for inputs that arrive in blocks.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void update(const void* data, std::size_t size);
  void update(std::string_view bytes) { update(bytes.data(), bytes.size()); }
  Sha256Digest finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

Sha256Digest sha256(std::string_view bytes);

// 64 lower-case hexadecimal characters, high nibble first.
std::string hex_digest(const Sha256Digest& digest);

// The prefix and the first 16 characters of the hex digest of text.
std::string digest_id(std::string_view prefix, std::string_view text);

}  // namespace velmorant
