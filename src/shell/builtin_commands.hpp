#pragma once

#include <array>
#include <span>
#include <string>
#include <string_view>

#include "platform/shell.hpp"
#include "shell/command_grants.hpp"

namespace velmorant {

// The shell's own command groups; a built-in command's full name is "{group}:{command}".
enum class BuiltinGroup { application, event, image, menu, opener, path, resources, tray, webview, window };

inline constexpr std::array<BuiltinGroup, 10> kBuiltinGroups{
    BuiltinGroup::application, BuiltinGroup::event, BuiltinGroup::image,     BuiltinGroup::menu,
    BuiltinGroup::opener,      BuiltinGroup::path,  BuiltinGroup::resources, BuiltinGroup::tray,
    BuiltinGroup::webview,     BuiltinGroup::window};

std::string_view builtin_group_name(BuiltinGroup group);

struct BuiltinCommand {
  BuiltinGroup group;
  std::string_view command;
  // The one grant of an allowed command; none for a command that the front end may not call.
  const GrantRecord* grant = nullptr;

  BuiltinName name() const { return {builtin_group_name(group), command}; }
  std::string full_name() const { return name().full_name(); }
};

// Every built-in command of the shell, group by group.
std::span<const BuiltinCommand> builtin_commands();

// The command of this full name, or none.
const BuiltinCommand* find_builtin_command(std::string_view full_name);

// Commands that are refused whatever their grant (none).
bool is_denied_builtin(const BuiltinCommand& command);

}  // namespace velmorant
