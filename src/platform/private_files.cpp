#include "platform/private_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace velmorant {
namespace {

constexpr mode_t kPrivateFolderMode = 0700;
constexpr mode_t kPrivateFileMode = 0600;

std::string failure(const std::filesystem::path& path, int error) {
  return path.string() + ": " + std::strerror(error);
}

// Whether anything (a folder, a file, a link) stands at the path; a path that cannot be looked at counts as
// there, so that its creation is tried and reports the reason.
bool missing(const std::filesystem::path& path) {
  struct stat status {};
  return ::lstat(path.c_str(), &status) != 0 && errno == ENOENT;
}

}  // namespace

std::expected<void, std::string> create_private_directories(const std::filesystem::path& folder) {
  // The missing folders, deepest first; the walk up stops at the first that exists.
  std::vector<std::filesystem::path> to_make;
  std::filesystem::path at = folder.lexically_normal();
  if (at.has_relative_path() && at.filename().empty()) at = at.parent_path();  // a trailing separator
  for (; !at.empty() && missing(at); at = at.parent_path()) {
    to_make.push_back(at);
    if (at == at.parent_path()) break;
  }
  for (auto it = to_make.rbegin(); it != to_make.rend(); ++it) {
    if (::mkdir(it->c_str(), kPrivateFolderMode) != 0) {
      if (errno == EEXIST) continue;  // made meanwhile (by another start of the agent, say): left as it is
      return std::unexpected(failure(*it, errno));
    }
    // The umask may have taken the owner's own rights away.
    if (::chmod(it->c_str(), kPrivateFolderMode) != 0) return std::unexpected(failure(*it, errno));
  }
  return {};
}

std::expected<void, std::string> create_private_file(const std::filesystem::path& file) {
  // O_EXCL: whatever stands there already, a link included, is not opened, let alone changed.
  int descriptor = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kPrivateFileMode);
  if (descriptor < 0) {
    if (errno == EEXIST) return {};
    return std::unexpected(failure(file, errno));
  }
  // As for a folder: the umask may have taken the owner's own rights away.
  int changed = ::fchmod(descriptor, kPrivateFileMode);
  int error = errno;
  ::close(descriptor);
  if (changed != 0) return std::unexpected(failure(file, error));
  return {};
}

}  // namespace velmorant
