#pragma once

#include "support/json_value.hpp"

namespace velmorant {

// A deep copy with an explicit stack: nlohmann's own copy recurses once per level, so a tree built in
// memory (not limited by the parser's depth) could otherwise exhaust the call stack.
JsonValue copy_json_value(const JsonValue& source);

}  // namespace velmorant
