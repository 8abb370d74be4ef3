#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/builtin_arguments.hpp"

namespace velmorant {

// The folders that "path:resolve_directory" names, as the desktop reports them.
struct UserDirectories {
  std::filesystem::path home, data, config, cache, runtime, temp;
  // The user's own folders; none where the desktop names none.
  std::optional<std::filesystem::path> desktop, document, download, audio, picture, public_share, templates,
      video;
};

struct PathContext {
  UserDirectories directories;
  std::string app_identifier;  // the application's folders are named by it
};

// One of the "path:{command}" built-ins. They work on the path texts alone and need no window; "resolve"
// starts a relative path at the process's working directory.
struct PathCommand {
  std::string_view command;
  BuiltinAnswer (*run)(const JsonValue& args, const PathContext& context);
};

// The path command of this name, or none.
const PathCommand* find_path_command(std::string_view command);

}  // namespace velmorant
