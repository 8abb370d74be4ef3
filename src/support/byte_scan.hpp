#pragma once

// Scanning text eight bytes at a time for a few marker bytes, and the short copies of the writers: the
// $metadata reader and the JSON writers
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

// The position of the first byte at or after `from` that `matcher` picks, or npos: sixteen bytes at a
// time where the processor has the instructions, then eight, then one. A matcher has `block(__m128i)`
// (with SSE2: a bit per picked byte), `word(std::uint64_t)` (the high bit of each picked byte, the lowest
// one exact) and `byte(unsigned char)`.
template <class Matcher>
inline std::size_t find_first(std::string_view text, std::size_t from, const Matcher& matcher) {
  std::size_t at = from;
#if defined(__SSE2__)
  for (; at + 16 <= text.size(); at += 16) {
    unsigned hits = matcher.block(load_block(text.data() + at));
    if (hits != 0) return at + static_cast<std::size_t>(std::countr_zero(hits));
  }
#endif
  if constexpr (std::endian::native == std::endian::little) {
    for (; at + 8 <= text.size(); at += 8) {
      std::uint64_t hits = matcher.word(load_word(text.data() + at));
      if (hits != 0) return at + static_cast<std::size_t>(std::countr_zero(hits)) / 8;
    }
    // The last word of the text overlaps bytes already found clean, so its first hit is the one.
    if (at < text.size() && text.size() >= from + 8) {
      std::size_t last = text.size() - 8;
      std::uint64_t hits = matcher.word(load_word(text.data() + last));
      return hits == 0 ? std::string_view::npos : last + static_cast<std::size_t>(std::countr_zero(hits)) / 8;
    }
  }
  for (; at < text.size(); ++at) {
    if (matcher.byte(static_cast<unsigned char>(text[at]))) return at;
  }
  return std::string_view::npos;
}

// The position of the first of the three bytes at or after `from`, or npos.
inline std::size_t find_first_of_three(std::string_view text, std::size_t from, char a, char b, char c) {
  struct AnyOfThree {
    char a, b, c;
#if defined(__SSE2__)
    unsigned block(__m128i bytes) const {
      return block_equal(bytes, a) | block_equal(bytes, b) | block_equal(bytes, c);
    }
#endif
    std::uint64_t word(std::uint64_t bytes) const {
      return bytes_equal(bytes, static_cast<unsigned char>(a)) |
             bytes_equal(bytes, static_cast<unsigned char>(b)) |
             bytes_equal(bytes, static_cast<unsigned char>(c));
    }
    bool byte(unsigned char value) const {
      return value == static_cast<unsigned char>(a) || value == static_cast<unsigned char>(b) ||
             value == static_cast<unsigned char>(c);
    }
  };
  return find_first(text, from, AnyOfThree{a, b, c});
}

// The position of the first `c` at or after `from`, or npos; inline, for the short distances where a
// library call costs more than the search.
inline std::size_t find_byte(std::string_view text, std::size_t from, char c) {
  struct One {
    char c;
#if defined(__SSE2__)
    unsigned block(__m128i bytes) const {
      return block_equal(bytes, c);
    }
#endif
    std::uint64_t word(std::uint64_t bytes) const {
      return bytes_equal(bytes, static_cast<unsigned char>(c));
    }
    bool byte(unsigned char value) const {
      return value == static_cast<unsigned char>(c);
    }
  };
  return find_first(text, from, One{c});
}

// Short copies, which are most of them (keys, names, numbers), done inline instead of through a call.
inline void copy_bytes(char* to, const char* from, std::size_t count) {
  if (count >= 16) {
    std::memcpy(to, from, count);
  } else if (count >= 8) {
    std::memcpy(to, from, 8);
    std::memcpy(to + count - 8, from + count - 8, 8);
  } else if (count >= 4) {
    std::memcpy(to, from, 4);
    std::memcpy(to + count - 4, from + count - 4, 4);
  } else if (count > 0) {
    to[0] = from[0];
    to[count / 2] = from[count / 2];
    to[count - 1] = from[count - 1];
  }
}

}  // namespace velmorant::byte_scan
