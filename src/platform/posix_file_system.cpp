#include "platform/file_system.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace velmorant {
namespace {

// A path with a NUL byte would name a shorter path to the kernel; it cannot name a real entry.
bool has_nul(std::string_view path) {
  return path.find('\0') != std::string_view::npos;
}

// Anything but a path from the root would resolve against the working directory.
bool is_rooted(std::string_view path) {
  return path.starts_with('/');
}

class PosixReadableFile : public ReadableFile {
 public:
  explicit PosixReadableFile(int descriptor) : descriptor_(descriptor) {}
  ~PosixReadableFile() override { ::close(descriptor_); }
  PosixReadableFile(const PosixReadableFile&) = delete;
  PosixReadableFile& operator=(const PosixReadableFile&) = delete;

  std::expected<OpenedFileStatus, FileReadError> status() override {
    struct stat status {};
    if (::fstat(descriptor_, &status) != 0) return std::unexpected(FileReadError{});
    return OpenedFileStatus{.is_file = S_ISREG(status.st_mode),
                            .size = static_cast<std::uint64_t>(status.st_size)};
  }

  std::expected<std::size_t, FileReadError> read(std::span<std::byte> buffer) override {
    for (;;) {
      ssize_t count = ::read(descriptor_, buffer.data(), buffer.size());
      if (count >= 0) return static_cast<std::size_t>(count);
      if (errno != EINTR) return std::unexpected(FileReadError{});
    }
  }

 private:
  int descriptor_;
};

class PosixFileSystem : public FileSystem {
 public:
  std::expected<PathMetadata, LookupFailure> metadata(std::string_view path) override {
    if (has_nul(path)) return std::unexpected(LookupFailure::other);
    if (!is_rooted(path)) return std::unexpected(LookupFailure::not_found);
    struct stat status {};
    if (::stat(std::string(path).c_str(), &status) != 0) {
      if (errno == ENOENT || errno == ENOTDIR) return std::unexpected(LookupFailure::not_found);
      return std::unexpected(LookupFailure::other);
    }
    // stat has followed every link, so what remains is never a link.
    return PathMetadata{
        .is_directory = S_ISDIR(status.st_mode), .is_link = false, .is_file = S_ISREG(status.st_mode)};
  }

  std::expected<std::unique_ptr<ReadableFile>, FileReadError> open_for_reading(
      std::string_view path) override {
    if (has_nul(path) || !is_rooted(path)) return std::unexpected(FileReadError{});
    // O_NONBLOCK: opening a FIFO would otherwise wait for a writer, on the window's main thread. It
    // changes nothing for the reads of a regular file, the only kind that is ever read.
    int descriptor = -1;
    do {
      descriptor = ::open(std::string(path).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    } while (descriptor < 0 && errno == EINTR);
    if (descriptor < 0) return std::unexpected(FileReadError{});
    return std::make_unique<PosixReadableFile>(descriptor);
  }
};

}  // namespace

std::unique_ptr<FileSystem> make_local_file_system() {
  return std::make_unique<PosixFileSystem>();
}

}  // namespace velmorant
