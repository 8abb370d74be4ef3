/*
 * Checks the text helpers: trimming of Unicode White_Space, UTF-8 validation, replacement of
 * ill-formed bytes, reuse of an already valid buffer by to_valid_utf8, and ASCII-only lowercasing.
 * It also checks the SHA-256 hex and prefixed-id helpers and the millisecond clock conversions.
 */
#include "support/text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/clock.hpp"
#include "support/digest.hpp"

namespace velmorant {
namespace {

TEST(Text, TrimsEveryUnicodeWhiteSpaceCharacter) {
  const std::string spaces =
      "\t\n\v\f\r \xC2\x85\xC2\xA0\xE1\x9A\x80\xE2\x80\x80\xE2\x80\x8A\xE2\x80\xA8\xE2\x80\xA9\xE2\x80\xAF"
      "\xE2\x81\x9F\xE3\x80\x80";
  EXPECT_EQ(trim_unicode_whitespace(spaces + "a b" + spaces), "a b");
  EXPECT_TRUE(is_blank(spaces));
  // Zero-width space and the byte-order mark are not White_Space.
  EXPECT_EQ(trim_unicode_whitespace("\xE2\x80\x8B"
                                    "a"),
            "\xE2\x80\x8B"
            "a");
  EXPECT_EQ(trim_unicode_whitespace("\xEF\xBB\xBF"), "\xEF\xBB\xBF");
  // Ill-formed bytes stop trimming instead of being misread.
  EXPECT_EQ(trim_unicode_whitespace(" \xA0 "), "\xA0");
}

TEST(Text, Utf8ValidationAndLossyDecoding) {
  EXPECT_TRUE(is_valid_utf8("Справочник \xF0\x9F\x98\x80"));
  EXPECT_FALSE(is_valid_utf8("\xED\xA0\x80"));  // a surrogate
  EXPECT_FALSE(is_valid_utf8("\xF4\x90\x80\x80"));
  EXPECT_FALSE(is_valid_utf8("\xE2\x82"));
  // Each ill-formed piece becomes one replacement sequence. The cut two-byte sequence after "a"
  // gives one replacement, not two, and the lone trailing byte gives another.
  EXPECT_EQ(utf8_lossy("a\xE2\x82"
                       "b\xFF"),
            "a\xEF\xBF\xBD"
            "b\xEF\xBF\xBD");
}

// The check steps over ASCII eight bytes at a time: a bad byte must be found wherever it falls in a word,
// and a text that is valid must come back as the same buffer, not a copy.
TEST(Text, ToValidUtf8KeepsAValidTextAndRebuildsOnlyABadOne) {
  // shows labels a failing case, text is the input, and valid is the expected output of
  // to_valid_utf8.
  struct Case {
    const char* shows;
    std::string text;
    std::string valid;
  };
  // These lengths place a byte against the edges of eight-byte words. After ascii7 the byte sits
  // at index 7, the last place of the first word. After ascii8 it sits at index 8, the first place
  // of the second. After ascii16 plus "a" it sits at index 17, in the tail.
  const std::string ascii7(7, 'a'), ascii8(8, 'a'), ascii16(16, 'a');
  const std::vector<Case> cases = {
      {"empty", "", ""},
      {"ASCII of whole words", ascii16, ascii16},
      {"a character across a word's edge", ascii7 + "\xC3\xBF" + ascii8, ascii7 + "\xC3\xBF" + ascii8},
      {"a bad byte at a word's last place", ascii7 + "\xFF" + ascii8, ascii7 + "\xEF\xBF\xBD" + ascii8},
      {"a bad byte at a word's first place", ascii8 + "\xFF" + ascii7, ascii8 + "\xEF\xBF\xBD" + ascii7},
      {"a bad byte in the tail after the words", ascii16 + "a\xFF", ascii16 + "a\xEF\xBF\xBD"},
      {"a sequence cut at the end", ascii8 + "\xE2\x82", ascii8 + "\xEF\xBF\xBD"},
      {"a lone lead byte between words", ascii8 + "\xC3" + ascii8, ascii8 + "\xEF\xBF\xBD" + ascii8},
  };
  for (const Case& c : cases) {
    // A text counts as valid exactly when conversion leaves it unchanged.
    EXPECT_EQ(is_valid_utf8(c.text), c.text == c.valid) << c.shows;
    std::string text = c.text;
    // The address is taken before the move so the result can be compared with the original
    // storage.
    const char* buffer = text.data();
    std::string valid = to_valid_utf8(std::move(text));
    EXPECT_EQ(valid, c.valid) << c.shows;
    // Short strings can be stored inside the string object itself, where a move cannot keep the
    // address. For that reason the identity check is limited to texts longer than 15 bytes.
    if (c.text == c.valid && c.text.size() > 15) {
      EXPECT_EQ(valid.data(), buffer) << c.shows << ": copied";
    }
  }
}

TEST(Text, AsciiLowercaseLeavesOtherBytes) {
  // Only A–Z change; the multi-byte letter at the end passes through byte for byte.
  EXPECT_EQ(ascii_lowercase("PassWORD=Ж"), "password=Ж");
}

TEST(Digest, HexDigestAndDigestId) {
  EXPECT_EQ(hex_digest(sha256("")), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  // The id is the given prefix followed by 16 hex digits.
  EXPECT_EQ(digest_id("metadata-", "abc"), "metadata-ba7816bf8f01cfea");
  Sha256 streaming;
  streaming.update("a");
  // Feeding the input in two pieces must give the same digest as hashing it whole.
  streaming.update("bc");
  EXPECT_EQ(hex_digest(streaming.finish()), hex_digest(sha256("abc")));
}

TEST(Clock, MillisecondsTruncateAndClampBeforeEpoch) {
  using namespace std::chrono;
  // 1,234,567 µs is 1234.567 ms, and the fraction is dropped, giving 1234.
  EXPECT_EQ(unix_millis_at(system_clock::time_point(microseconds(1'234'567))), 1234u);
  // A time 5 µs before the epoch gives 0 rather than wrapping around in the unsigned result.
  EXPECT_EQ(unix_millis_at(system_clock::time_point(microseconds(-5))), 0u);
  EXPECT_GT(unix_millis_now(), static_cast<u128>(1'700'000'000'000ULL));
}

}  // namespace
}  // namespace velmorant
