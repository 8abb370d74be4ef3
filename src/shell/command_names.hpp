#pragma once

#include <optional>
#include <string_view>

namespace velmorant {

enum class CommandName {
  health,
  scan_metadata,
  get_agent_status,
  focus_main_window,
  plan_write_package,
  get_command_bus_status,
  open_external_auth_url,
  preflight_external_processing,
  build_connection_readiness_report,
};

// Exact, case-sensitive match of the nine names: by length in bytes first, then byte by byte.
std::optional<CommandName> match_command_name(std::string_view name);

// The one page argument a command takes ("request" or "url"), or none for a command that reads none.
std::optional<std::string_view> page_argument_key(CommandName command);

}  // namespace velmorant
