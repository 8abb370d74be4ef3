/*
 * Parses the prefix of a Windows path text, which may be a drive, a UNC server and share, or a
 * verbatim or device namespace root. The absolute-path test and the final-component walk are built
 * on that prefix. parse_prefix chooses the form from the first two characters and records three
 * things: whether the prefix makes the path absolute, whether only backslash separates within it,
 * and how many bytes it spans. final_path_component then starts its walk after those bytes.
 */
#include "integrations/epf_runner/windows_path.hpp"

#include <vector>

namespace velmorant {
namespace {

bool is_separator(char c) {
  return c == '\\' || c == '/';
}
bool is_ascii_letter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Where the component that starts at `from` ends.
std::size_t component_end(std::string_view path, std::size_t from, bool verbatim) {
  while (from < path.size() && !(verbatim ? path[from] == '\\' : is_separator(path[from]))) ++from;
  return from;
}

struct PathPrefix {
  bool absolute = false;
  bool verbatim = false;
  std::size_t length = 0;  // bytes that belong to the prefix (drive, server and share, namespace root)
};

PathPrefix parse_double_separator_prefix(std::string_view path) {
  if (path.starts_with("\\\\?\\")) {
    std::size_t end = 4;
    // For "\\?\UNC\s\h\x" the server ends at 9 and the share at 11, so the prefix stops at the
    // backslash before x.
    if (path.substr(4).starts_with("UNC\\")) {
      std::size_t server_end = component_end(path, 8, true);
      end = server_end < path.size() ? component_end(path, server_end + 1, true) : server_end;
    } else {
      end = component_end(path, 4, true);
    }
    return {.absolute = true, .verbatim = true, .length = end};
  }
  // A device or verbatim root spelled with a slash, such as "//./COM1" or "\\?/C:", takes one
  // component as its prefix. "\\.\COM1" gives a length of 8.
  if (path.size() >= 4 && (path[2] == '.' || path[2] == '?') && is_separator(path[3])) {
    return {.absolute = true, .verbatim = false, .length = component_end(path, 4, false)};
  }
  std::size_t server_end = component_end(path, 2, false);
  // "\\\x" has no server, and "\\server" has nothing after its server, so neither has a prefix and
  // both are relative with a length of 0.
  if (server_end == 2 || server_end >= path.size()) return {};
  std::size_t share_end = component_end(path, server_end + 1, false);
  // "\\server\" followed by an empty share is likewise not a prefix.
  if (share_end == server_end + 1) return {};
  return {.absolute = true, .verbatim = false, .length = share_end};
}

PathPrefix parse_prefix(std::string_view path) {
  if (path.size() >= 2 && is_separator(path[0]) && is_separator(path[1])) {
    // Two separators without a server and share are no prefix at all.
    return parse_double_separator_prefix(path);
  }
  if (path.size() >= 2 && is_ascii_letter(path[0]) && path[1] == ':') {
    // "C:\x" is absolute while "C:x" is not, but either way the prefix is the two bytes of the
    // drive.
    return {.absolute = path.size() >= 3 && is_separator(path[2]), .verbatim = false, .length = 2};
  }
  return {};
}

}  // namespace

bool is_absolute_windows_path(std::string_view path) {
  return parse_prefix(path).absolute;
}

std::optional<std::string_view> final_path_component(std::string_view path) {
  PathPrefix prefix = parse_prefix(path);
  std::optional<std::string_view> last;
  // Starting after the prefix keeps a UNC server and share, or a drive, from being taken as
  // components.
  std::size_t at = prefix.length;
  while (at < path.size()) {
    std::size_t end = component_end(path, at, prefix.verbatim);
    std::string_view component = path.substr(at, end - at);
    // Adding one skips the separator. At the last component, at goes one past the end, which ends
    // the loop.
    at = end + 1;
    if (component.empty()) continue;
    // Outside the verbatim namespace "." means nothing; inside it is a component of its own.
    if (component == "." && !prefix.verbatim) continue;
    last = component;
  }
  // Only the verbatim namespace can leave "." as the last component. For "\\?\C:\a\." the prefix
  // is "C:", and the walk ends on "." and gives none.
  if (!last || *last == "." || *last == "..") return std::nullopt;
  return last;
}

std::optional<std::string_view> file_name_extension(std::string_view file_name) {
  // Without this check, the dot at position 1 would make ".." yield an empty extension. "a." still
  // gives an empty extension, while "." and ".bashrc" give none.
  if (file_name == "..") return std::nullopt;
  std::size_t dot = file_name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return file_name.substr(dot + 1);
}

}  // namespace velmorant
