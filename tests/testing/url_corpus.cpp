/*
 * Loads url_corpus.json from the tests folder once, on first use, and gives helpers that parse a
 * corpus case against its optional base, describe it, and map a parsed URL's getters to their
 * JavaScript names. Two fixed tables list the inputs whose result here differs from Node. Each
 * entry holds this parser's href (empty when it refuses) and the reason, and lookups go by exact
 * input.
 */
#include "testing/url_corpus.hpp"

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
  // A parse failure records a non-fatal gtest failure and yields an empty object, so the tests go
  // on and find no cases.
  if (!corpus) ADD_FAILURE() << "url_corpus.json: " << corpus.error();
  return corpus ? *corpus : JsonValue::object();
}

constexpr const char* kBidiRule =
    "UTS #46 with CheckBidi, as the URL Standard asks, refuses a label of Arabic-Indic digits alone (a "
    "right-to-left label must begin with a letter); Node lets it pass";
constexpr const char* kFinalDoubleDot =
    "after \"..\" at the end of a path the Standard appends an empty segment; Node drops the final slash";
constexpr const char* kPathCaret =
    "the current URL Standard percent-encodes \"^\" in a path; Node 20 predates it";
constexpr const char* kOpaquePathBlank =
    "the current URL Standard writes the blank that ends an opaque path before \"?\" or \"#\" as %20; Node "
    "20 "
    "predates it";

}  // namespace

const JsonValue& url_corpus() {
  // A function-local static is built once, on the first call, and C++ makes that first build
  // thread-safe.
  static const JsonValue loaded = load_corpus();
  return loaded;
}

std::map<std::string, std::string> url_components(const Url& url) {
  return {{"href", url.href()},         {"protocol", url.protocol()}, {"username", url.username()},
          {"password", url.password()}, {"host", url.host()},         {"hostname", url.hostname()},
          {"port", url.port()},         {"pathname", url.pathname()}, {"search", url.search()},
          {"hash", url.hash()}};
}

std::expected<Url, UrlParseError> parse_url_case(const JsonValue& entry) {
  // A null base means the input is parsed alone; otherwise the base is parsed first and used as
  // the base.
  if (entry["base"].is_null()) return parse_url(entry["input"].get<std::string>());
  auto base = parse_url(entry["base"].get<std::string>());
  // A base that fails ends the case with the base's own error.
  if (!base) return base;
  return parse_url(entry["input"].get<std::string>(), &*base);
}

std::string describe_url_case(const JsonValue& entry) {
  // dump writes the JSON form with quotes and escapes, so blanks and unusual characters stay
  // visible in the message.
  std::string text = "input " + entry["input"].dump();
  if (!entry["base"].is_null()) text += " base " + entry["base"].dump();
  return text;
}

const std::vector<KnownUrlDifference>& known_url_differences() {
  static const std::vector<KnownUrlDifference> list = [] {
    std::vector<KnownUrlDifference> known{
        {"http://\u0661\u0662.com/", "", kBidiRule},
        {"http://xn--9hb.com/", "", kBidiRule},
        {"http://a.\u0661/", "", kBidiRule},
        {"http://\u00fc.\u0661/", "", kBidiRule},
        {"http://\u0661.\u0661/", "", kBidiRule},
        {"foo://h/..", "foo://h/", kFinalDoubleDot},
        {"foo:/..", "foo:/", kFinalDoubleDot},
        {"sc:a b ?c", "sc:a b%20?c", kOpaquePathBlank},
        {"sc:a b #c", "sc:a b%20#c", kOpaquePathBlank},
    };
    for (std::string scheme : {"http", "https", "ws", "wss", "ftp", "file", "foo", "web+demo"}) {
      known.push_back({scheme + "://h/ a\"b<c>d`e{f}g|h^i",
                       scheme + "://h/%20a%22b%3Cc%3Ed%60e%7Bf%7Dg|h%5Ei", kPathCaret});
    }
    return known;
  }();
  return list;
}

const std::vector<KnownUrlDifference>& known_setter_start_differences() {
  static const std::vector<KnownUrlDifference> list{
      {"sc:a b ?c#d", "sc:a b%20?c#d", kOpaquePathBlank},
      {"sc:a b ?c", "sc:a b%20?c", kOpaquePathBlank},
      {"sc:a b #c", "sc:a b%20#c", kOpaquePathBlank},
  };
  return list;
}

const KnownUrlDifference* find_known_setter_start_difference(const std::string& url) {
  for (const auto& known : known_setter_start_differences()) {
    // Exact string match; the first entry that matches is returned.
    if (known.input == url) return &known;
  }
  return nullptr;
}

const KnownUrlDifference* find_known_url_difference(const std::string& input) {
  for (const auto& known : known_url_differences()) {
    // Only the input is compared, so the entry matches whatever base the case has.
    if (known.input == input) return &known;
  }
  return nullptr;
}

}  // namespace velmorant::testing
