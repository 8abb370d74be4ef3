#pragma once

#include <nlohmann/json.hpp>

namespace velmorant {

// The JSON value tree. nlohmann's default object is a std::map<std::string, ...>, whose keys compare through
// std::char_traits<char>, i.e. as unsigned bytes: object members always stand in byte order. Numbers keep
// one of three kinds (unsigned, negative integer, float) as nlohmann's number_unsigned / number_integer /
// number_float; the parser below guarantees that number_integer only ever holds a negative value.
using JsonValue = nlohmann::json;

}  // namespace velmorant
