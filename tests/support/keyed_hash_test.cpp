#include "support/keyed_hash.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmorant {
namespace {

// The key 00 01 .. 0f, as the reference's test vectors use it.
constexpr KeyedHashKey kReferenceKey{0x0706050403020100ULL, 0x0f0e0d0c0b0a0908ULL};

// The bytes 00 01 .. up to `size`, as the reference's messages.
std::string counting_bytes(std::size_t size) {
  std::string bytes;
  for (std::size_t i = 0; i < size; ++i) bytes += static_cast<char>(i);
  return bytes;
}

// The rounds are SipHash's own: with the reference's round counts they give its published outputs, for
// messages shorter than a word, of one word and a tail, and of none at all.
TEST(KeyedHash, GivesTheReferenceOutputsWithTheReferenceRounds) {
  struct Case {
    std::size_t size;
    std::uint64_t hash;
  };
  const std::vector<Case> cases = {{0, 0x726fdb47dd0e0e31ULL},
                                   {1, 0x74f839c593dc67fdULL},
                                   {2, 0x0d6c8009d9a94f5aULL},
                                   {15, 0xa129ca6149be45e5ULL}};
  for (const Case& c : cases)
    EXPECT_EQ((sip_hash<2, 4>(counting_bytes(c.size), kReferenceKey)), c.hash) << c.size << " bytes";
}

TEST(KeyedHash, DependsOnTheKeyAndEveryByte) {
  const std::string text = "Catalog_Номенклатура";
  const std::uint64_t hash = keyed_hash(text, kReferenceKey);
  EXPECT_EQ(keyed_hash(text, kReferenceKey), hash);
  EXPECT_NE(keyed_hash(text, {kReferenceKey.k0 ^ 1, kReferenceKey.k1}), hash);
  EXPECT_NE(keyed_hash(text, {kReferenceKey.k0, kReferenceKey.k1 ^ 1}), hash);
  for (std::size_t i = 0; i < text.size(); ++i) {
    std::string changed = text;
    changed[i] ^= 1;
    EXPECT_NE(keyed_hash(changed, kReferenceKey), hash) << "byte " << i;
  }
  // A text and the same text with a zero byte more differ: the length is hashed too.
  EXPECT_NE(keyed_hash(std::string("ab"), kReferenceKey), keyed_hash(std::string("ab\0", 3), kReferenceKey));
}

}  // namespace
}  // namespace velmorant
