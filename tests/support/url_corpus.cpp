#include "support/url_corpus.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "support/json_parse.hpp"

namespace velmorant::testing {
namespace {

JsonValue load_corpus() {
  std::ifstream file(std::string(VELMORANT_TESTS_DIR) + "/support/url_corpus.json", std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  auto corpus = parse_json(text.str());
  if (!corpus) ADD_FAILURE() << "url_corpus.json: " << corpus.error();
  return corpus ? *corpus : JsonValue::object();
}

constexpr const char* kIdna2008Symbols =
    "libidn2 applies IDNA2008, which disallows symbols and emoji that UTS #46 (Node) still maps";

}  // namespace

const JsonValue& url_corpus() {
  static const JsonValue loaded = load_corpus();
  return loaded;
}

const std::vector<KnownUrlDifference>& known_url_differences() {
  static const std::vector<KnownUrlDifference> list{
      {"http://%E2%98%83.com/", "", kIdna2008Symbols},
      {"http://\u2603.net/", "", kIdna2008Symbols},
      {"http://xn--ls8h.la/", "", kIdna2008Symbols},
      {"http://\U0001F4A9.la/", "", kIdna2008Symbols},
      {"http://\u0661\u0662.com/", "",
       "libidn2 applies the IDNA2008 bidi rule to a label of Arabic-Indic digits alone; UTS #46 (Node) lets "
       "it pass"},
      {"foo://h/..", "foo://h/",
       "after \"..\" at the end of a path the Standard appends an empty segment; Node drops the final slash"},
      {"foo:/..", "foo:/",
       "after \"..\" at the end of a path the Standard appends an empty segment; Node drops the final slash"},
  };
  return list;
}

const KnownUrlDifference* find_known_url_difference(const std::string& input) {
  for (const auto& known : known_url_differences()) {
    if (known.input == input) return &known;
  }
  return nullptr;
}

}  // namespace velmorant::testing
