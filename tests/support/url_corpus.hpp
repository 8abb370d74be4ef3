#pragma once

// The fixture written by url_corpus.mjs from Node's URL and URLSearchParams, and the few inputs where the
// parser deliberately gives something else.

#include <string>
#include <vector>

#include "support/json_value.hpp"

namespace velmorant::testing {

const JsonValue& url_corpus();

struct KnownUrlDifference {
  std::string input;
  std::string our_href;  // empty: the parser refuses the input
  std::string why;
};

const std::vector<KnownUrlDifference>& known_url_differences();

// The difference listed for this input (with or without a base), or null.
const KnownUrlDifference* find_known_url_difference(const std::string& input);

}  // namespace velmorant::testing
