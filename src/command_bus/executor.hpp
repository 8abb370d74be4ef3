#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/json_value.hpp"

namespace velmorant {

inline constexpr std::string_view kStatusSucceeded = "succeeded";
inline constexpr std::string_view kStatusFailedTerminal = "failed_terminal";

struct CommandExecutionResult {
  std::string status;
  std::optional<std::string> selected_strategy;
  std::optional<std::string> external_reference;
  std::vector<std::string> normalized_errors;
  bool retryable = false;
};

// Answers each known command type with its fixed result and any other type with a terminal failure. Touches
// nothing outside itself; never fails.
CommandExecutionResult execute_command(std::string_view command_type, const JsonValue& payload);

}  // namespace velmorant
