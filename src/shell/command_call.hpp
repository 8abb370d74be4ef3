#pragma once

#include <string>

namespace velmorant {

// How one call of the page ends: resolved with a reply or rejected with an error value, each as the exact
// JSON text the page receives.
struct CallAnswer {
  bool resolved = false;
  std::string json;

  static CallAnswer resolve(std::string json) { return {true, std::move(json)}; }
  static CallAnswer reject(std::string json) { return {false, std::move(json)}; }
};

}  // namespace velmorant
