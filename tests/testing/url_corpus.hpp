#pragma once

// The fixture written by url_corpus.mjs from Node's URL and URLSearchParams, the few inputs where the
// parser deliberately gives something else, and the reading of parsing cases that the fixture and the
// web-platform-tests suite share.

#include <map>
#include <string>
#include <vector>

#include "support/json_value.hpp"
#include "support/url.hpp"

namespace velmorant::testing {

const JsonValue& url_corpus();

// The values of the URL's getters under their JavaScript names ("href", "protocol", ... "hash"), the form
// in which the corpus and the web-platform-tests suite give their expectations.
std::map<std::string, std::string> url_components(const Url& url);

// A parsing case given as {"input": ..., "base": ... or null}: its parse against its base; a base that
// fails fails the case, as it does for the URL constructor.
std::expected<Url, UrlParseError> parse_url_case(const JsonValue& entry);
std::string describe_url_case(const JsonValue& entry);

struct KnownUrlDifference {
  std::string input;
  std::string our_href;  // empty: the parser refuses the input
  std::string why;
};

const std::vector<KnownUrlDifference>& known_url_differences();

// The difference listed for this input (with or without a base), or null.
const KnownUrlDifference* find_known_url_difference(const std::string& input);

// URLs that the setters' corpus starts from and that already parse differently from Node (`our_href` is
// the parse), so every setter result on them differs too.
const std::vector<KnownUrlDifference>& known_setter_start_differences();
const KnownUrlDifference* find_known_setter_start_difference(const std::string& url);

}  // namespace velmorant::testing
