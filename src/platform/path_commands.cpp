/*
 * Implements the "path:" built-ins as work on path text with std::filesystem; only resolve reads
 * the working directory, and desktop_user_directories asks GLib. Answers that are paths pass
 * through normalized, so they share one form: lexically normal, with no trailing separator and "."
 * instead of empty. Commands on one path go through on_path_arg, which reads the "path" string and
 * passes it on with the full arguments. join and resolve share joined over a "paths" array, and
 * resolve_directory maps a folder name onto PathContext's directories.
 */
#include "platform/path_commands.hpp"

#include <glib.h>

namespace velmorant {
namespace {

namespace fs = std::filesystem;

std::unexpected<std::string> fail(std::string text) {
  return std::unexpected(std::move(text));
}

// Lexical normalisation that keeps "." for an empty result and drops a trailing separator.
std::string normalized(const fs::path& path) {
  // lexically_normal removes "." and "x/.." steps: "a/./b/../c/" becomes "a/c/", and the next line
  // trims it to "a/c". The size check keeps a lone root "/".
  fs::path normal = path.lexically_normal();
  std::string text = normal.string();
  if (text.size() > 1 && text.back() == '/') text.pop_back();
  // Only an empty input path stays empty after normalising; it is answered with ".".
  return text.empty() ? "." : text;
}

std::optional<fs::path> base_directory(std::string_view name, const PathContext& context) {
  const UserDirectories& dirs = context.directories;
  const std::string& identifier = context.app_identifier;
  if (name == "home") return dirs.home;
  // The "local_" names give the same folders as their plain forms.
  if (name == "data" || name == "local_data") return dirs.data;
  if (name == "config") return dirs.config;
  if (name == "cache") return dirs.cache;
  if (name == "runtime") return dirs.runtime;
  if (name == "temp") return dirs.temp;
  // Application folders append app_identifier to the matching base, and the log folder sits under
  // the application's data folder.
  if (name == "app_data" || name == "app_local_data") return dirs.data / identifier;
  if (name == "app_config") return dirs.config / identifier;
  if (name == "app_cache") return dirs.cache / identifier;
  if (name == "app_log") return dirs.data / identifier / "logs";
  // A user folder that the desktop does not name is nullopt, which the caller reports just like an
  // unknown name.
  if (name == "desktop") return dirs.desktop;
  if (name == "document") return dirs.document;
  if (name == "download") return dirs.download;
  if (name == "audio") return dirs.audio;
  if (name == "picture") return dirs.picture;
  if (name == "public") return dirs.public_share;
  if (name == "template") return dirs.templates;
  if (name == "video") return dirs.video;
  return std::nullopt;
}

// The commands on one "path" argument.
template <BuiltinAnswer (*on_path)(const fs::path& path, const JsonValue& args)>
BuiltinAnswer on_path_arg(const JsonValue& args) {
  auto text = string_arg(args, "path");
  if (!text) return fail(text.error());
  // The handler is fixed at compile time. It receives the full arguments because basename also
  // reads "ext".
  return on_path(fs::path(*text), args);
}

BuiltinAnswer normalize(const fs::path& path, const JsonValue& /*args*/) {
  return normalized(path);
}

BuiltinAnswer is_absolute(const fs::path& path, const JsonValue& /*args*/) {
  return path.is_absolute();
}

BuiltinAnswer dirname(const fs::path& path, const JsonValue& /*args*/) {
  // Working on the normalised text lets "a/b/" give "a". A single name such as "a" has no parent
  // path, and "/" equals its own root, so both are refused.
  fs::path trimmed = fs::path(normalized(path));
  if (!trimmed.has_parent_path() || trimmed == trimmed.root_path())
    return fail("path has no parent directory");
  return trimmed.parent_path().string();
}

BuiltinAnswer extname(const fs::path& path, const JsonValue& /*args*/) {
  std::string extension = fs::path(normalized(path)).extension().string();
  if (extension.empty()) return fail("path has no extension");
  // extension() keeps the dot, so "x.tar.gz" answers "gz". A name like ".bashrc" has no extension
  // and is refused.
  return extension.substr(1);
}

BuiltinAnswer basename(const fs::path& path, const JsonValue& args) {
  std::string name = fs::path(normalized(path)).filename().string();
  if (auto ext = args.find("ext"); ext != args.end() && ext->is_string()) {
    std::string suffix = ext->get<std::string>();
    // The suffix is removed only when it is shorter than the name: "a.txt" with ".txt" gives "a",
    // but ".txt" itself is left whole.
    if (!suffix.empty() && name.size() > suffix.size() && name.ends_with(suffix))
      name.erase(name.size() - suffix.size());
  }
  return name;
}

enum class Join { resolve, join };

BuiltinAnswer joined(const JsonValue& args, Join how) {
  auto parts = strings_arg(args, "paths");
  if (!parts) return fail(parts.error());
  fs::path joined;
  for (const std::string& part : *parts) {
    // Dropping one leading slash keeps "/a" and "/b" joined as "/a/b", where operator/ would
    // restart at "/b". A rooted first part stays absolute. In resolve, a later absolute part does
    // replace everything before it.
    if (how == Join::join && !joined.empty() && !part.empty() && part.front() == '/') {
      joined /= part.substr(1);  // joining never restarts at the root
    } else {
      joined /= part;
    }
  }
  if (how == Join::resolve && joined.is_relative()) {
    std::error_code ignored;
    // On failure, current_path answers an empty path, so the result stays relative.
    joined = fs::current_path(ignored) / joined;
  }
  return normalized(joined);
}

}  // namespace

UserDirectories desktop_user_directories() {
  auto special = [](GUserDirectory directory) -> std::optional<fs::path> {
    const char* found = g_get_user_special_dir(directory);
    // GLib gives null for a special folder that the user's settings leave unnamed.
    if (!found) return std::nullopt;
    return fs::path(found);
  };
  UserDirectories dirs;
  dirs.home = g_get_home_dir();
  dirs.data = g_get_user_data_dir();
  dirs.config = g_get_user_config_dir();
  dirs.cache = g_get_user_cache_dir();
  dirs.runtime = g_get_user_runtime_dir();
  dirs.temp = g_get_tmp_dir();
  dirs.desktop = special(G_USER_DIRECTORY_DESKTOP);
  dirs.document = special(G_USER_DIRECTORY_DOCUMENTS);
  dirs.download = special(G_USER_DIRECTORY_DOWNLOAD);
  dirs.audio = special(G_USER_DIRECTORY_MUSIC);
  dirs.picture = special(G_USER_DIRECTORY_PICTURES);
  dirs.public_share = special(G_USER_DIRECTORY_PUBLIC_SHARE);
  dirs.templates = special(G_USER_DIRECTORY_TEMPLATES);
  dirs.video = special(G_USER_DIRECTORY_VIDEOS);
  return dirs;
}

BuiltinAnswer path_resolve_directory(const JsonValue& args, const PathContext& context) {
  auto directory = string_arg(args, "directory");
  if (!directory) return fail(directory.error());
  auto base = base_directory(*directory, context);
  if (!base) return fail("unknown base directory " + *directory);
  if (auto path = args.find("path"); path != args.end() && path->is_string())
    *base /= path->get<std::string>();
  return normalized(*base);
}

// These wrappers share one signature with resolve_directory but do not use the context.
BuiltinAnswer path_resolve(const JsonValue& args, const PathContext& /*context*/) {
  return joined(args, Join::resolve);
}

BuiltinAnswer path_join(const JsonValue& args, const PathContext& /*context*/) {
  return joined(args, Join::join);
}

BuiltinAnswer path_normalize(const JsonValue& args, const PathContext& /*context*/) {
  return on_path_arg<&normalize>(args);
}

BuiltinAnswer path_is_absolute(const JsonValue& args, const PathContext& /*context*/) {
  return on_path_arg<&is_absolute>(args);
}

BuiltinAnswer path_dirname(const JsonValue& args, const PathContext& /*context*/) {
  return on_path_arg<&dirname>(args);
}

BuiltinAnswer path_extname(const JsonValue& args, const PathContext& /*context*/) {
  return on_path_arg<&extname>(args);
}

BuiltinAnswer path_basename(const JsonValue& args, const PathContext& /*context*/) {
  return on_path_arg<&basename>(args);
}

}  // namespace velmorant
