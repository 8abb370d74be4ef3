#pragma once

// The local file system as the preflight sees it: a metadata lookup with links followed and a read-only
// open with sequential reads. Nothing is ever written. Checks take a FileSystem& so tests and fuzzers can
// hand in MemoryFileSystem instead of the machine's.
//
// On POSIX only a path that starts with "/" names an entry (the forward-slash UNC form "//server/share/..."
// among them). A drive path ("C:/x", "C:\x"), a verbatim or device path ("\\?\C:\x") and any other
// Windows form would otherwise be looked up relative to the working directory: they answer "not found".

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <span>
#include <string_view>

namespace velmorant {

// Only two classes of failure matter to callers; the system's own error text is never kept.
enum class LookupFailure { not_found, other };

struct PathMetadata {
  bool is_directory = false;
  // A symbolic link or another name surrogate that the lookup did not resolve.
  bool is_link = false;
  // A plain file: neither directory nor link (and, on POSIX, a regular file rather than a device or pipe).
  bool is_file = false;
};

struct FileReadError {};

// What the opened handle itself reports, which may differ from what a path lookup saw earlier: the entry
// can be swapped between the two.
struct OpenedFileStatus {
  bool is_file = false;  // a regular file (not a pipe, device or folder)
  std::uint64_t size = 0;
};

class ReadableFile {
 public:
  virtual ~ReadableFile() = default;
  virtual std::expected<OpenedFileStatus, FileReadError> status() = 0;
  // Reads up to buffer.size() bytes from the current position; 0 means the end.
  virtual std::expected<std::size_t, FileReadError> read(std::span<std::byte> buffer) = 0;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  virtual std::expected<PathMetadata, LookupFailure> metadata(std::string_view path) = 0;
  // Read-only and never waiting for a writer or a device: a pipe or device swapped in after the lookup
  // opens at once, and its status says it is no file. The handle closes when the returned object goes.
  virtual std::expected<std::unique_ptr<ReadableFile>, FileReadError> open_for_reading(
      std::string_view path) = 0;
};

// Why a bounded read of a whole file stopped: the open, the handle's status, what the handle is, its size,
// or a read.
enum class WholeFileFailure { not_opened, no_status, not_a_file, too_large, not_read };

// Reads a regular file from its start to its end through one reusable block of `block_bytes`, handing
// each block read to `take`, which answers false to stop there. It never waits for a writer or a device
// (the handle, not an earlier lookup, must say it is a regular file) and never reads more than `max_bytes`:
// a file larger than that is refused before its first read, one that grows past it while it is read as
// soon as it does.
std::expected<void, WholeFileFailure> read_whole_file(
    FileSystem& files, std::string_view path, std::uint64_t max_bytes, std::size_t block_bytes,
    const std::function<bool(std::span<const std::byte>)>& take);

// The machine's file system (POSIX here).
std::unique_ptr<FileSystem> make_local_file_system();

}  // namespace velmorant
