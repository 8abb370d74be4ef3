#include "support/keyed_hash.hpp"

#include <bit>
#include <chrono>
#include <cstring>
#include <exception>
#include <random>

namespace velmorant {
namespace {

struct SipState {
  std::uint64_t v0, v1, v2, v3;

  void round() {
    v0 += v1;
    v1 = std::rotl(v1, 13);
    v1 ^= v0;
    v0 = std::rotl(v0, 32);
    v2 += v3;
    v3 = std::rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = std::rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = std::rotl(v1, 17);
    v1 ^= v2;
    v2 = std::rotl(v2, 32);
  }
  void rounds(int count) {
    for (int i = 0; i < count; ++i) round();
  }
  void absorb(std::uint64_t word, int count) {
    v3 ^= word;
    rounds(count);
    v0 ^= word;
  }
};

std::uint64_t load_little_endian(const char* bytes) {
  std::uint64_t word = 0;
  std::memcpy(&word, bytes, sizeof word);
  if constexpr (std::endian::native == std::endian::big) word = std::byteswap(word);
  return word;
}

// Without a random source (none to be had, or out of descriptors) the key still differs from process to
// process: the clock and where the loader put this code and the stack.
KeyedHashKey draw_key() {
  try {
    std::random_device source;
    auto draw = [&source] { return (std::uint64_t{source()} << 32) | source(); };
    return {draw(), draw()};
  } catch (const std::exception&) {
    const int on_stack = 0;
    const auto now = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    const auto code = reinterpret_cast<std::uintptr_t>(&draw_key);
    const auto stack = reinterpret_cast<std::uintptr_t>(&on_stack);
    return {keyed_hash(std::string_view(reinterpret_cast<const char*>(&now), sizeof now), {code, stack}),
            keyed_hash(std::string_view(reinterpret_cast<const char*>(&now), sizeof now), {stack, code})};
  }
}

}  // namespace

template <int CompressionRounds, int FinalRounds>
std::uint64_t sip_hash(std::string_view text, KeyedHashKey key) {
  SipState s{key.k0 ^ 0x736f6d6570736575ULL, key.k1 ^ 0x646f72616e646f6dULL, key.k0 ^ 0x6c7967656e657261ULL,
             key.k1 ^ 0x7465646279746573ULL};
  const std::size_t whole = text.size() & ~std::size_t{7};
  for (std::size_t at = 0; at < whole; at += 8)
    s.absorb(load_little_endian(text.data() + at), CompressionRounds);
  std::uint64_t last = static_cast<std::uint64_t>(text.size()) << 56;
  for (std::size_t at = whole; at < text.size(); ++at)
    last |= std::uint64_t{static_cast<unsigned char>(text[at])} << (8 * (at - whole));
  s.absorb(last, CompressionRounds);
  s.v2 ^= 0xff;
  s.rounds(FinalRounds);
  return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

template std::uint64_t sip_hash<1, 3>(std::string_view, KeyedHashKey);
template std::uint64_t sip_hash<2, 4>(std::string_view, KeyedHashKey);

KeyedHashKey process_hash_key() {
  // Drawn once: a table's hashes must agree for as long as the table lives, and any table may live as long
  // as the process.
  static const KeyedHashKey key = draw_key();
  return key;
}

}  // namespace velmorant
