#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace velmorant {

// Folders and files that only their owner may use, whatever the process's umask: the per-user data folder
// and the queue in it hold the commands' payloads and their results. What already exists is left alone,
// its mode too.

// Creates `folder` and every missing folder above it, each with mode 0700. Fails with the first folder that
// could not be made and the system's reason.
std::expected<void, std::string> create_private_directories(const std::filesystem::path& folder);

// Creates `file` empty with mode 0600 unless something of that name is there already (then nothing
// changes). Fails with the system's reason when it can make no file there.
std::expected<void, std::string> create_private_file(const std::filesystem::path& file);

}  // namespace velmorant
