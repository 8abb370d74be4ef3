#pragma once

#include <string>
#include <string_view>

#include "support/json_value.hpp"

namespace velmorant {

// How reading messages name the JSON value they met: null, boolean `true`, integer `5`,
// floating point `1.0`, string "text", sequence, map.
std::string describe_found(const JsonValue& value);

// {list} of reading messages: `a`; `a` or `b`; one of `a`, `b`, `c`.
template <class Names>
std::string describe_name_list(const Names& names) {
  std::string out;
  std::size_t count = 0;
  for (std::string_view name : names) {
    (void)name;
    ++count;
  }
  if (count >= 3) out += "one of ";
  std::size_t index = 0;
  for (std::string_view name : names) {
    if (index > 0) out += count == 2 ? " or " : ", ";
    out += '`';
    out += name;
    out += '`';
    ++index;
  }
  return out;
}

}  // namespace velmorant
