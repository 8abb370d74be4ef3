/*
 * Maps the nine application command names onto CommandName and gives the page argument each one
 * reads. match_command_name switches on the name's length in bytes first, so any name is compared
 * with at most two literals, and a length no name has returns none at once.
 */
#include "shell/command_names.hpp"

namespace velmorant {

std::optional<CommandName> match_command_name(std::string_view name) {
  auto only = [&](std::string_view expected, CommandName command) -> std::optional<CommandName> {
    if (name == expected) return command;
    return std::nullopt;
  };
  // A name that differs only in case, such as "Health", reaches the right length case but fails
  // the exact comparison there, so it gives none.
  switch (name.size()) {
    case 6:
      return only("health", CommandName::health);
    case 13:
      return only("scan_metadata", CommandName::scan_metadata);
    case 16:
      return only("get_agent_status", CommandName::get_agent_status);
    case 17:
      return only("focus_main_window", CommandName::focus_main_window);
    case 18:
      return only("plan_write_package", CommandName::plan_write_package);
    // Two names are 22 bytes long: the first is tested here, and only the second is left for
    // only().
    case 22:
      if (name == "get_command_bus_status") return CommandName::get_command_bus_status;
      return only("open_external_auth_url", CommandName::open_external_auth_url);
    case 29:
      return only("preflight_external_processing", CommandName::preflight_external_processing);
    case 33:
      return only("build_connection_readiness_report", CommandName::build_connection_readiness_report);
    default:
      return std::nullopt;
  }
}

std::optional<std::string_view> page_argument_key(CommandName command) {
  switch (command) {
    case CommandName::scan_metadata:
    case CommandName::plan_write_package:
    case CommandName::preflight_external_processing:
    case CommandName::build_connection_readiness_report:
      return "request";
    case CommandName::open_external_auth_url:
      return "url";
    // health, get_agent_status, focus_main_window and get_command_bus_status read no page
    // argument.
    default:
      return std::nullopt;
  }
}

}  // namespace velmorant
