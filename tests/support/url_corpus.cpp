/*
 * Loads the Node-generated URL corpus once and lists the inputs whose parse result is expected to
 * differ from Node's. Each listed input carries the href the parser gives, empty when it refuses,
 * and a reason text. The JSON is read from the tests directory into a function-local static. A
 * parse failure records a test failure, and the run goes on with an empty object. Lookup is a
 * linear scan for an exact input match.
 */
#include "support/url_corpus.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "support/json_parse.hpp"

namespace velmorant::testing {
namespace {

JsonValue load_corpus() {
  // The file is opened in binary mode so its bytes reach the parser without newline translation.
  std::ifstream file(std::string(VELMORANT_TESTS_DIR) + "/support/url_corpus.json", std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  auto corpus = parse_json(text.str());
  if (!corpus) ADD_FAILURE() << "url_corpus.json: " << corpus.error();
  // After the failure is recorded, callers get an empty object instead of the missing corpus.
  return corpus ? *corpus : JsonValue::object();
}

constexpr const char* kIdna2008Symbols =
    "libidn2 applies IDNA2008, which disallows symbols, emoji and punctuation (ASCII punctuation too, in a "
    "label that is not all ASCII) that UTS #46 as Node applies it still maps";
constexpr const char* kIdna2008Bidi =
    "libidn2 applies the IDNA2008 bidi rule to a label of Arabic-Indic digits alone; Node lets it pass";
constexpr const char* kDnsLabelLength =
    "libidn2 refuses a label longer than 63 octets, a DNS limit that the URL Standard does not apply";
constexpr const char* kFinalDoubleDot =
    "after \"..\" at the end of a path the Standard appends an empty segment; Node drops the final slash";

}  // namespace

const JsonValue& url_corpus() {
  // The corpus is read and parsed on the first call only, and later calls return the same object.
  static const JsonValue loaded = load_corpus();
  return loaded;
}

const std::vector<KnownUrlDifference>& known_url_differences() {
  // An empty second field means the parser refuses the input. The std::string(70, 'a') entry
  // builds a label longer than the 63 octets libidn2 allows.
  static const std::vector<KnownUrlDifference> list{
      {"http://%E2%98%83.com/", "", kIdna2008Symbols},
      {"http://\u2603.net/", "", kIdna2008Symbols},
      {"https://%e2%98%83.%e2%98%83", "", kIdna2008Symbols},
      {"http://xn--ls8h.la/", "", kIdna2008Symbols},
      {"http://\U0001F4A9.la/", "", kIdna2008Symbols},
      {"http://a.xn--ls8h/", "", kIdna2008Symbols},
      {"http://\u2400.com/", "", kIdna2008Symbols},
      {"http://\u00fc\u00a1x.com/", "", kIdna2008Symbols},
      {"http://\u00fc\u00bd.com/", "", kIdna2008Symbols},
      {"http://\u00fc*x.com/", "", kIdna2008Symbols},
      {"http://\u00fc~x.com/", "", kIdna2008Symbols},
      {"http://\u00fc=x.com/", "", kIdna2008Symbols},
      {"http://\u0661\u0662.com/", "", kIdna2008Bidi},
      {"http://xn--9hb.com/", "", kIdna2008Bidi},
      {"http://a.\u0661/", "", kIdna2008Bidi},
      {"http://\u00fc.\u0661/", "", kIdna2008Bidi},
      {"http://\u0661.\u0661/", "", kIdna2008Bidi},
      {"http://\u00fc" + std::string(70, 'a') + "/", "", kDnsLabelLength},
      {"foo://h/..", "foo://h/", kFinalDoubleDot},
      {"foo:/..", "foo:/", kFinalDoubleDot},
  };
  return list;
}

// Returns the first entry whose input matches exactly. The pointer refers to the static list, so
// it stays valid for the whole run.
const KnownUrlDifference* find_known_url_difference(const std::string& input) {
  for (const auto& known : known_url_differences()) {
    if (known.input == input) return &known;
  }
  return nullptr;
}

}  // namespace velmorant::testing
