#pragma once

// SipHash-1-3 under a key drawn once per process: a text's hash that no one outside the process can
// predict, so names chosen from outside cannot be made to collide in a table that hashes them.

#include <cstdint>
#include <string_view>

namespace velmorant {

struct KeyedHashKey {
  std::uint64_t k0 = 0;
  std::uint64_t k1 = 0;
};

// SipHash with the given numbers of compression and finalisation rounds; made for 1-3 and for the
// reference's 2-4.
template <int CompressionRounds, int FinalRounds>
std::uint64_t sip_hash(std::string_view text, KeyedHashKey key);

// SipHash-1-3: enough rounds where the key stays inside the process and the hash is never shown.
inline std::uint64_t keyed_hash(std::string_view text, KeyedHashKey key) {
  return sip_hash<1, 3>(text, key);
}

// The process's key, drawn from the system's random source on first use.
KeyedHashKey process_hash_key();

}  // namespace velmorant
