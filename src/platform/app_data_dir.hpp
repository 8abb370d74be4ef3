#pragma once

#include <filesystem>
#include <optional>

namespace velmorant {

// The per-user data folder of this machine: $XDG_DATA_HOME, else ~/.local/share; none without a home.
std::optional<std::filesystem::path> xdg_data_home();

}  // namespace velmorant
