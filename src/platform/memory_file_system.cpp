/*
 * Implements MemoryFileSystem's lookups and opens over entries_, which is keyed by exact path
 * text, and the handle that an open returns. Calls record themselves in activity_: looked-up
 * paths, open attempts, live handles and each read's buffer size, so a test can check what its
 * caller asked for. A handle holds references to its entry and to activity_, so the file system
 * must outlive every handle it gave out.
 */
#include "platform/memory_file_system.hpp"

#include <algorithm>
#include <cstring>

namespace velmorant {
namespace {

class MemoryReadableFile : public ReadableFile {
 public:
  MemoryReadableFile(const MemoryEntry& entry, MemoryFileSystemActivity& activity)
      : entry_(entry), activity_(activity) {
    // open_handles counts handles made minus handles destroyed, so a handle that is never released
    // stays visible to a test.
    ++activity_.open_handles;
  }
  ~MemoryReadableFile() override { --activity_.open_handles; }
  MemoryReadableFile(const MemoryReadableFile&) = delete;
  MemoryReadableFile& operator=(const MemoryReadableFile&) = delete;

  std::expected<OpenedFileStatus, FileReadError> status() override {
    if (entry_.size_fails) return std::unexpected(FileReadError{});
    // The overrides let a handle disagree with the lookup or with the true content length.
    return OpenedFileStatus{.is_file = entry_.opened_is_file.value_or(entry_.metadata.is_file),
                            .size = entry_.reported_size.value_or(entry_.content.size())};
  }

  std::expected<std::size_t, FileReadError> read(std::span<std::byte> buffer) override {
    // The size is recorded before the injected failure is checked, so failing reads are recorded
    // too.
    activity_.read_sizes.push_back(buffer.size());
    if (entry_.read_fails_at && position_ >= *entry_.read_fails_at) return std::unexpected(FileReadError{});
    std::size_t count = std::min(buffer.size(), entry_.content.size() - position_);
    // Reads stop at the failure offset. For example, with 10 bytes and read_fails_at 4, a read
    // into 8 bytes returns 4 and the next read fails. At the end of the content the count is 0.
    if (entry_.read_fails_at) count = std::min(count, *entry_.read_fails_at - position_);
    std::memcpy(buffer.data(), entry_.content.data() + position_, count);
    position_ += count;
    return count;
  }

 private:
  const MemoryEntry& entry_;
  MemoryFileSystemActivity& activity_;
  std::size_t position_ = 0;
};

}  // namespace

void MemoryFileSystem::add_file(std::string path, std::string content) {
  MemoryEntry entry;
  entry.content = std::move(content);
  add(std::move(path), std::move(entry));
}

void MemoryFileSystem::add_directory(std::string path) {
  MemoryEntry entry;
  entry.metadata = {.is_directory = true, .is_link = false, .is_file = false};
  add(std::move(path), std::move(entry));
}

std::expected<PathMetadata, LookupFailure> MemoryFileSystem::metadata(std::string_view path) {
  // A path is recorded before it is searched for, so misses appear as well.
  activity_.lookups.emplace_back(path);
  auto it = entries_.find(path);
  if (it == entries_.end()) return std::unexpected(LookupFailure::not_found);
  // A present entry can still fail with its injected lookup_failure.
  if (it->second.lookup_failure) return std::unexpected(*it->second.lookup_failure);
  return it->second.metadata;
}

std::expected<std::unique_ptr<ReadableFile>, FileReadError> MemoryFileSystem::open_for_reading(
    std::string_view path) {
  // Every attempt is counted, including failed ones.
  ++activity_.opens;
  auto it = entries_.find(path);
  if (it == entries_.end() || it->second.open_fails) return std::unexpected(FileReadError{});
  return std::make_unique<MemoryReadableFile>(it->second, activity_);
}

}  // namespace velmorant
