#pragma once

// An in-memory FileSystem for tests and fuzzers: entries keyed by their exact path text, failures that
// can be injected at each step, and a record of what the caller did.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/file_system.hpp"

namespace velmorant {

struct MemoryEntry {
  PathMetadata metadata{.is_directory = false, .is_link = false, .is_file = true};
  std::string content{};
  std::optional<std::uint64_t> reported_size{};  // what the opened file claims, when not the content's size
  std::optional<LookupFailure> lookup_failure{};
  bool open_fails = false;
  bool size_fails = false;
  std::optional<std::size_t> read_fails_at{};  // a read starting at this offset or later fails
  // What the opened handle reports, when not the lookup's answer (an entry swapped after the lookup).
  std::optional<bool> opened_is_file{};
};

struct MemoryFileSystemActivity {
  std::vector<std::string> lookups;
  std::size_t opens = 0;
  std::size_t open_handles = 0;
  std::vector<std::size_t> read_sizes;  // the buffer size of every read call
};

class MemoryFileSystem : public FileSystem {
 public:
  void add(std::string path, MemoryEntry entry) { entries_[std::move(path)] = std::move(entry); }
  void add_file(std::string path, std::string content);
  void add_directory(std::string path);
  const MemoryFileSystemActivity& activity() const { return activity_; }

  std::expected<PathMetadata, LookupFailure> metadata(std::string_view path) override;
  std::expected<std::unique_ptr<ReadableFile>, FileReadError> open_for_reading(
      std::string_view path) override;

 private:
  std::map<std::string, MemoryEntry, std::less<>> entries_;
  MemoryFileSystemActivity activity_;
};

}  // namespace velmorant
