#pragma once

#include <functional>
#include <string>

#include "support/json_value.hpp"

namespace velmorant {

// How one call of the page ends: resolved with a reply or rejected with an error value, each as the exact
// JSON text the page receives.
struct CallAnswer {
  bool resolved = false;
  std::string json;

  static CallAnswer resolve(std::string json) { return {true, std::move(json)}; }
  static CallAnswer reject(std::string json) { return {false, std::move(json)}; }
};

using CallResponder = std::function<void(CallAnswer)>;

// One command call of the page: its name, its arguments as one JSON object, and the means to answer it.
struct CommandCall {
  std::string name;
  JsonValue args;
  CallResponder respond;
};

}  // namespace velmorant
