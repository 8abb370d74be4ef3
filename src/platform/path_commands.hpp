#pragma once

#include <filesystem>
#include <optional>
#include <string>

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

// The user's folders as the desktop names them: GLib's reading of the XDG variables and user-dirs.dirs.
UserDirectories desktop_user_directories();

// The "path:{command}" built-ins, each named by the catalogue of built-in commands. They work on the path
// texts alone and need no window; "resolve" starts a relative path at the process's working directory.
BuiltinAnswer path_resolve_directory(const JsonValue& args, const PathContext& context);
BuiltinAnswer path_resolve(const JsonValue& args, const PathContext& context);
BuiltinAnswer path_join(const JsonValue& args, const PathContext& context);
BuiltinAnswer path_normalize(const JsonValue& args, const PathContext& context);
BuiltinAnswer path_is_absolute(const JsonValue& args, const PathContext& context);
BuiltinAnswer path_dirname(const JsonValue& args, const PathContext& context);
BuiltinAnswer path_extname(const JsonValue& args, const PathContext& context);
BuiltinAnswer path_basename(const JsonValue& args, const PathContext& context);

}  // namespace velmorant
