/*
 * Tests JsonStreamReader, built over a text with a nesting limit. A scalar token is consumed whole
 * and described as reading messages name it, while an opening bracket or brace is left unread for
 * the container's own reader. The limit counts containers read as values but not containers that
 * are skipped.
 */
#include "support/json_stream_reader.hpp"

#include <gtest/gtest.h>

#include "support/json_found.hpp"

namespace velmorant {
namespace {

TEST(JsonStreamReader, ReadsAScalarTokenWholeButLeavesAContainerToItsReader) {
  enum class Text { kept, skipped };
  struct Case {
    const char* shows;
    std::string input;
    Text text;
    std::string found;  // as reading messages name it
    std::optional<unsigned char> next;
  };
  const std::vector<Case> cases = {
      {"string with escapes, unescaped", R"( "a\u00e9\/",)", Text::kept, "string \"a\xC3\xA9/\"", ','},
      {"skipped string keeps no text", R"("abc"])", Text::skipped, "string \"\"", ']'},
      {"skipped string is not checked for UTF-8", "\"\xff\"", Text::skipped, "string \"\"", std::nullopt},
      {"negative integer", "-12}", Text::kept, "integer `-12`", '}'},
      {"integer past 64 bits becomes a float", "18446744073709551616 ", Text::kept,
       "floating point `18446744073709552000.0`", ' '},
      {"literal", "false]", Text::kept, "boolean `false`", ']'},
      {"array bracket stays unread", " [1]", Text::kept, "sequence", '['},
      {"object brace stays unread", "{}", Text::kept, "map", '{'},
  };
  for (const Case& row : cases) {
    JsonStreamReader reader(row.input, 4);
    JsonToken token;
    // The second argument asks for a string's text. When it is false the string is passed over
    // with no text and, as the \xff case shows, without a UTF-8 check.
    ASSERT_TRUE(reader.next_token(token, row.text == Text::kept))
        << row.shows << ": " << reader.take_error().display_text();
    EXPECT_EQ(describe_found(token.found()), row.found) << row.shows;
    // peek gives the next unread byte, or none at the end of input. The blank before [ has already
    // been consumed.
    EXPECT_EQ(reader.peek(), row.next) << row.shows;
  }
}

TEST(JsonStreamReader, DepthLimitCountsReadContainersButNotSkippedOnes) {
  auto read = [](std::string_view text) {
    JsonStreamReader reader(text, 2);
    JsonValue out;
    if (reader.value(out) && reader.end_document()) return std::string("ok");
    return reader.take_error().display_text();
  };
  EXPECT_EQ(read("[{}]"), "ok");
  // With limit 2 the array and the object fill both levels, so the inner [ at column 7 is a third
  // level and is refused.
  EXPECT_EQ(read("[{\"a\":[]}]"), "recursion limit exceeded at line 1 column 7");

  JsonStreamReader skipping("[[[[[[1]]]]]]", 2);
  EXPECT_TRUE(skipping.skip_value() && skipping.end_document()) << skipping.take_error().display_text();
}

}  // namespace
}  // namespace velmorant
