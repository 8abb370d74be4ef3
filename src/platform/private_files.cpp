#include "platform/private_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "support/return_if_error.hpp"

namespace velmorant {
namespace {

constexpr mode_t kPrivateFolderMode = 0700;
constexpr mode_t kPrivateFileMode = 0600;
constexpr unsigned kWritableByOthers = 0022;
constexpr unsigned kOpenToOthers = 0077;

std::string failure(const std::filesystem::path& path, int error) {
  return path.string() + ": " + std::strerror(error);
}

// A descriptor closed when it goes.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  Descriptor& operator=(Descriptor&&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

// Whether anything (a folder, a file, a link) stands at the path; a path that cannot be looked at counts as
// there, so that its creation is tried and reports the reason.
bool missing(const std::filesystem::path& path) {
  struct stat status {};
  return ::lstat(path.c_str(), &status) != 0 && errno == ENOENT;
}

// The path without a trailing separator, which would make the system follow a link at it.
std::filesystem::path without_trailing_separator(const std::filesystem::path& path) {
  std::filesystem::path at = path.lexically_normal();
  if (at.has_relative_path() && at.filename().empty()) at = at.parent_path();
  return at;
}

EntryType type_of(mode_t mode) {
  if (S_ISDIR(mode)) return EntryType::folder;
  if (S_ISREG(mode)) return EntryType::regular_file;
  if (S_ISLNK(mode)) return EntryType::symbolic_link;
  return EntryType::other;
}

std::string octal(unsigned mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", mode & 07777u);
  return text;
}

PrivatePathError unavailable(const std::filesystem::path& path, int error) {
  return {.refused = false, .path = path.string(), .reason = std::strerror(error)};
}

// Opens what stands at `name` (relative to `folder`, or as it is) without following a link there, and
// judges that very entry: what is judged is what the descriptor holds, not what the path names later.
std::expected<Descriptor, PrivatePathError> open_judged(int folder, const std::filesystem::path& name,
                                                        const std::filesystem::path& shown,
                                                        PrivateEntry wanted) {
  Descriptor entry(::openat(folder, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
  if (entry.get() < 0) return std::unexpected(unavailable(shown, errno));
  struct stat status {};
  if (::fstat(entry.get(), &status) != 0) return std::unexpected(unavailable(shown, errno));
  const EntryFacts facts{.type = type_of(status.st_mode),
                         .owner = static_cast<unsigned>(status.st_uid),
                         .mode = static_cast<unsigned>(status.st_mode) & 07777u};
  if (auto fault = private_entry_fault(wanted, facts, static_cast<unsigned>(::geteuid()))) {
    return std::unexpected(PrivatePathError{.refused = true, .path = shown.string(), .reason = *fault});
  }
  return entry;
}

// Where the folder that `descriptor` holds really lies, as the system names it; `named` where it cannot say.
std::filesystem::path real_place(int descriptor, const std::filesystem::path& named) {
  std::error_code error;
  std::filesystem::path real =
      std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(descriptor), error);
  if (error || !real.is_absolute()) return named;
  return real;
}

// A file of the user's own that others may read but not write (a queue made before files were private,
// say) holds nothing another account could have put there: it is made 0600 rather than given up. Done on
// the opened file, so a link or another account's file is never changed; what is left is judged as found.
void close_to_readers(int folder, const std::filesystem::path& name) {
  Descriptor file(::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (file.get() < 0) return;
  struct stat status {};
  if (::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_uid != ::geteuid()) return;
  const unsigned mode = static_cast<unsigned>(status.st_mode) & 07777u;
  if ((mode & kWritableByOthers) == 0 && (mode & kOpenToOthers) != 0) ::fchmod(file.get(), kPrivateFileMode);
}

}  // namespace

std::optional<std::string> private_entry_fault(PrivateEntry wanted, const EntryFacts& facts, unsigned user) {
  const bool folder = wanted == PrivateEntry::folder;
  const std::string entry = folder ? "the folder" : "the file";
  if (facts.type == EntryType::symbolic_link) return entry + " is a symbolic link";
  if (facts.type != (folder ? EntryType::folder : EntryType::regular_file)) {
    return entry + (folder ? " is not a folder" : " is not a regular file");
  }
  if (facts.owner != user) {
    return entry + " belongs to user " + std::to_string(facts.owner) + ", not to this user (" +
           std::to_string(user) + ")";
  }
  if (folder && (facts.mode & kWritableByOthers) != 0) {
    return entry + " is writable by other users (mode " + octal(facts.mode) + ")";
  }
  if (!folder && (facts.mode & kOpenToOthers) != 0) {
    return entry + " is open to other users (mode " + octal(facts.mode) + ")";
  }
  return std::nullopt;
}

std::expected<void, std::string> create_private_directories(const std::filesystem::path& folder) {
  // The missing folders, deepest first; the walk up stops at the first that exists.
  std::vector<std::filesystem::path> to_make;
  std::filesystem::path at = without_trailing_separator(folder);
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

std::expected<void, std::string> ensure_private_folder(const std::filesystem::path& folder) {
  VELMORANT_RETURN_IF_ERROR(create_private_directories(folder));
  const std::filesystem::path at = without_trailing_separator(folder);
  auto judged = open_judged(AT_FDCWD, at, at, PrivateEntry::folder);
  if (!judged) return std::unexpected(judged.error().text());
  return {};
}

std::expected<std::filesystem::path, PrivatePathError> ensure_private_file(
    const std::filesystem::path& file) {
  std::filesystem::path folder = file.parent_path();
  if (folder.empty()) folder = ".";
  auto judged_folder =
      open_judged(AT_FDCWD, without_trailing_separator(folder), folder, PrivateEntry::folder);
  if (!judged_folder) return std::unexpected(std::move(judged_folder.error()));
  // The file is named in the folder just judged, so a folder swapped in meanwhile is not the one used.
  const std::filesystem::path name = file.filename();
  // O_EXCL: whatever stands there already, a dangling link included, is not opened, let alone changed.
  Descriptor made(::openat(judged_folder->get(), name.c_str(),
                           O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kPrivateFileMode));
  if (made.get() >= 0) {
    // As for a folder: the umask may have taken the owner's own rights away.
    if (::fchmod(made.get(), kPrivateFileMode) != 0) return std::unexpected(unavailable(file, errno));
    return real_place(judged_folder->get(), folder) / name;
  }
  if (errno != EEXIST) return std::unexpected(unavailable(file, errno));
  close_to_readers(judged_folder->get(), name);
  auto judged_file = open_judged(judged_folder->get(), name, file, PrivateEntry::file);
  if (!judged_file) return std::unexpected(std::move(judged_file.error()));
  return real_place(judged_folder->get(), folder) / name;
}

}  // namespace velmorant
