#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

namespace velmorant {

// Folders and files that only their owner may use, whatever the process's umask: the per-user data folder
// and the queue in it hold the commands' payloads and their results. As OpenSSH's StrictModes, what already
// stands at such a path is used only when it is the user's alone; it is never changed, but for a file of the
// user's own that others could only read, which is closed to them (made 0600).

// What stands at a path, as far as its privacy goes.
enum class EntryType { folder, regular_file, symbolic_link, other };

struct EntryFacts {
  EntryType type = EntryType::other;
  unsigned owner = 0;  // the owning uid
  unsigned mode = 0;   // the permission bits
};

enum class PrivateEntry { folder, file };

// What keeps an entry from being the user's alone, or none when nothing does. A folder must be a folder
// (not a link to one) of the user's own that no one else may write; a file a regular file (not a link) of
// the user's own that no one else may even read. `user` is the effective uid: root's entries are the
// user's own only when the user is root.
std::optional<std::string> private_entry_fault(PrivateEntry wanted, const EntryFacts& facts, unsigned user);

// Why a private folder or file cannot be had at a path.
struct PrivatePathError {
  bool refused = false;  // something stands there that is not the user's alone (else the system said no)
  std::string path;      // the entry that is wrong: the file, or its folder
  std::string reason;

  std::string text() const { return path + ": " + reason; }
};

// Creates `folder` and every missing folder above it, each with mode 0700. Fails with the first folder that
// could not be made and the system's reason. What exists is left as it is, unjudged.
std::expected<void, std::string> create_private_directories(const std::filesystem::path& folder);

// Creates `folder` as create_private_directories does, then refuses it unless it is the user's alone, as
// judged on the folder itself (a link at its path is not followed). Fails with the path and the reason.
std::expected<void, std::string> ensure_private_folder(const std::filesystem::path& folder);

// Refuses `file`'s folder unless it is the user's alone, then creates the file empty with mode 0600, or
// refuses what stands there already unless it is the user's alone (a link, dangling or not, is refused,
// never followed; a file of the user's own that others may read but not write is made 0600 first). The folder
// is not created. Gives the file's path through the folder's real place, with no link on the way, for an open
// that refuses links.
std::expected<std::filesystem::path, PrivatePathError> ensure_private_file(const std::filesystem::path& file);

}  // namespace velmorant
