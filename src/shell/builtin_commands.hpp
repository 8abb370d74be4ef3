#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace velmorant {

// The shell's own command groups; a built-in command's full name is "{group}:{command}".
enum class BuiltinGroup { application, event, image, menu, opener, path, resources, tray, webview, window };

inline constexpr std::array<BuiltinGroup, 10> kBuiltinGroups{
    BuiltinGroup::application, BuiltinGroup::event, BuiltinGroup::image,     BuiltinGroup::menu,
    BuiltinGroup::opener,      BuiltinGroup::path,  BuiltinGroup::resources, BuiltinGroup::tray,
    BuiltinGroup::webview,     BuiltinGroup::window};

std::string_view builtin_group_name(BuiltinGroup group);

// Who may call a command: window label patterns (globs) and whether it serves local or remote content.
struct GrantRecord {
  std::span<const std::string_view> window_patterns;
  bool local_content = true;
};

struct BuiltinCommand {
  BuiltinGroup group;
  std::string_view command;
  // The one grant of an allowed command; none for a command that the front end may not call.
  const GrantRecord* grant = nullptr;

  std::string full_name() const;
};

// Every built-in command of the shell, group by group.
std::span<const BuiltinCommand> builtin_commands();

// The command of this full name, or none.
const BuiltinCommand* find_builtin_command(std::string_view full_name);

// Commands that are refused whatever their grant (none).
bool is_denied_builtin(const BuiltinCommand& command);

// The page a call comes from.
struct PageCaller {
  std::string window_label;
  std::string page_url;
};

// Local content is the application's own front end: pages of the development server's origin.
bool is_local_content(std::string_view page_url);

// Whether a grant record admits this caller.
bool grant_admits(const GrantRecord& grant, const PageCaller& caller);

// Glob match where "*" stands for any run of characters.
bool glob_match(std::string_view pattern, std::string_view text);

// The opener's URL scope for links the page asks it to open: the text parsed as a URL and serialised, when
// that serialisation matches one of the scope's patterns; none for text that is not a URL or is outside.
std::optional<std::string> opener_scoped_url(std::string_view text);

}  // namespace velmorant
