#pragma once

#include <filesystem>

#include "platform/shell.hpp"
#include "shell/settings.hpp"

namespace velmorant {

inline constexpr std::string_view kQueueFileName = "command_queue.db";

// The per-user roaming application-data folder joined with the application identifier; the current
// directory when the shell cannot resolve the roaming folder.
std::filesystem::path application_data_dir(Shell& shell);

// The one-time step after the main window exists: opens the command bus on the queue file in the
// application-data folder (creating the folder first, so the queue survives restarts, and every folder it
// creates 0700; a folder or queue that is not the user's alone leaves the queue in memory), registers it as
// managed state and starts the bus task with copies of the settings, as a lasting task of the shell's run
// time. It never fails.
void setup_app(Shell& shell, AgentSettings settings);

}  // namespace velmorant
