#pragma once

#include <optional>
#include <string>

#include "shell/call_pipeline.hpp"
#include "support/json_write.hpp"
#include "testing/answer_sinks.hpp"

namespace velmorant {

// One call of the application's page through the pipeline: whether a command took it (its name was
// found), and the answer given by the time the call returned.
struct Answered {
  bool taken = false;
  std::optional<CallAnswer> answer;
};

inline Answered call_as_page(CallPipeline& pipeline, std::string name,
                             const JsonValue& args = JsonValue::object()) {
  Answered out;
  std::string not_found = command_not_found(name).json;
  pipeline.invoke_handler({std::move(name), to_compact_text(args), testing::application_page(),
                           testing::answer_to([&](bool resolved, std::string json) {
                             out.answer = CallAnswer{resolved, std::move(json)};
                           })});
  out.taken = !(out.answer && !out.answer->resolved && out.answer->json == not_found);
  return out;
}

}  // namespace velmorant
