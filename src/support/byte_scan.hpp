#pragma once

// Scanning text eight bytes at a time for a few marker bytes: the $metadata reader and the JSON writer
// both spend most of their time looking for the next byte that matters.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace velmorant::byte_scan {

constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;

inline std::uint64_t load_word(const char* at) {
  std::uint64_t word;
  std::memcpy(&word, at, sizeof word);
  return word;
}

// The high bit of each byte equal to `c`; the lowest bit set marks the first such byte exactly (higher
// ones may be false positives after it).
inline std::uint64_t bytes_equal(std::uint64_t word, unsigned char c) {
  std::uint64_t x = word ^ (kOnes * c);
  return (x - kOnes) & ~x & kHighBits;
}

// Likewise for bytes below `limit` (at most 0x80).
inline std::uint64_t bytes_below(std::uint64_t word, unsigned char limit) {
  return (word - kOnes * limit) & ~word & kHighBits;
}

#if defined(__SSE2__)
// Sixteen bytes at a time where the processor has the instructions: the bit of each byte that matches.
inline unsigned block_equal(__m128i block, char c) {
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, _mm_set1_epi8(c))));
}
inline __m128i load_block(const char* at) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}
#endif

// The position of the first of the three bytes at or after `from`, or npos.
inline std::size_t find_first_of_three(std::string_view text, std::size_t from, char a, char b, char c) {
  std::size_t at = from;
#if defined(__SSE2__)
  for (; at + 16 <= text.size(); at += 16) {
    __m128i block = load_block(text.data() + at);
    unsigned hits = block_equal(block, a) | block_equal(block, b) | block_equal(block, c);
    if (hits != 0) return at + static_cast<std::size_t>(std::countr_zero(hits));
  }
#endif
  if constexpr (std::endian::native == std::endian::little) {
    for (; at + 8 <= text.size(); at += 8) {
      std::uint64_t word = load_word(text.data() + at);
      std::uint64_t hits = bytes_equal(word, static_cast<unsigned char>(a)) |
                           bytes_equal(word, static_cast<unsigned char>(b)) |
                           bytes_equal(word, static_cast<unsigned char>(c));
      if (hits != 0) return at + static_cast<std::size_t>(std::countr_zero(hits)) / 8;
    }
  }
  for (; at < text.size(); ++at) {
    char byte = text[at];
    if (byte == a || byte == b || byte == c) return at;
  }
  return std::string_view::npos;
}

// The position of the first `c` at or after `from`, or npos; inline, for the short distances where a
// library call costs more than the search.
inline std::size_t find_byte(std::string_view text, std::size_t from, char c) {
  std::size_t at = from;
#if defined(__SSE2__)
  for (; at + 16 <= text.size(); at += 16) {
    unsigned hits = block_equal(load_block(text.data() + at), c);
    if (hits != 0) return at + static_cast<std::size_t>(std::countr_zero(hits));
  }
#endif
  if constexpr (std::endian::native == std::endian::little) {
    for (; at + 8 <= text.size(); at += 8) {
      std::uint64_t hits = bytes_equal(load_word(text.data() + at), static_cast<unsigned char>(c));
      if (hits != 0) return at + static_cast<std::size_t>(std::countr_zero(hits)) / 8;
    }
  }
  for (; at < text.size(); ++at) {
    if (text[at] == c) return at;
  }
  return std::string_view::npos;
}

}  // namespace velmorant::byte_scan
