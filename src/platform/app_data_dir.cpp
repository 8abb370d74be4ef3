#include "platform/app_data_dir.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace velmorant {

std::optional<std::filesystem::path> xdg_data_home() {
  // An unset, empty or relative XDG_DATA_HOME is ignored, as the XDG base directory rules say.
  if (const char* data_home = std::getenv("XDG_DATA_HOME"); data_home && data_home[0] == '/') {
    return std::filesystem::path(data_home);
  }
  const char* home = std::getenv("HOME");
  if (!home || home[0] == '\0') {
    if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir && entry->pw_dir[0] != '\0') {
      home = entry->pw_dir;
    }
  }
  if (!home || home[0] == '\0') return std::nullopt;
  return std::filesystem::path(home) / ".local" / "share";
}

}  // namespace velmorant
