#pragma once

#include <string_view>

#include "command_bus/service_messages.hpp"
#include "support/json_value.hpp"

namespace velmorant {

inline constexpr std::string_view kStatusSucceeded = "succeeded";
inline constexpr std::string_view kStatusFailedTerminal = "failed_terminal";

// The executor's result has the stored result's five fields, so the processing step keeps it as it is.
using CommandExecutionResult = StoredCommandResult;

// Answers each known command type with its fixed result and any other type with a terminal failure. Touches
// nothing outside itself; never fails.
CommandExecutionResult execute_command(std::string_view command_type, const JsonValue& payload);

}  // namespace velmorant
