#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/window_builtin.hpp"
#include "shell/command_grants.hpp"
#include "shell/core_builtins.hpp"

namespace velmorant {

// The shell's own command groups; a built-in command's full name is "{group}:{command}".
enum class BuiltinGroup { application, event, image, menu, opener, path, resources, tray, webview, window };

inline constexpr std::array<BuiltinGroup, 10> kBuiltinGroups{
    BuiltinGroup::application, BuiltinGroup::event, BuiltinGroup::image,     BuiltinGroup::menu,
    BuiltinGroup::opener,      BuiltinGroup::path,  BuiltinGroup::resources, BuiltinGroup::tray,
    BuiltinGroup::webview,     BuiltinGroup::window};

std::string_view builtin_group_name(BuiltinGroup group);

// What answers a built-in command: a body that the core runs for every shell, a command that the shell
// answers from its window, or neither (menus and trays, which this shell does not have).
class BuiltinHandler {
 public:
  constexpr BuiltinHandler() = default;
  constexpr BuiltinHandler(BuiltinBody body) : body_(body) {}
  constexpr BuiltinHandler(WindowBuiltin window) : window_(window) {}

  constexpr BuiltinBody body() const { return body_; }
  constexpr std::optional<WindowBuiltin> window() const { return window_; }

 private:
  BuiltinBody body_ = nullptr;
  std::optional<WindowBuiltin> window_;
};

struct BuiltinCommand {
  BuiltinGroup group;
  std::string_view command;
  // The one grant of an allowed command; none for a command that the front end may not call.
  const GrantRecord* grant = nullptr;
  // What runs a granted command.
  BuiltinHandler handler{};

  std::string full_name() const;
};

// Every built-in command of the shell, group by group.
std::span<const BuiltinCommand> builtin_commands();

// The command of this full name, or none.
const BuiltinCommand* find_builtin_command(std::string_view full_name);

// Commands that are refused whatever their grant (none).
bool is_denied_builtin(const BuiltinCommand& command);

}  // namespace velmorant
