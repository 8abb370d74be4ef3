#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace velmorant::testing {

// A fresh folder under /tmp, removed with everything in it when the object goes; the one temporary folder
// of the tests. file() names an entry as a plain path; unc() names it in the Windows UNC form
// "//tmp/<folder>/<entry>", which the preflight's path rules accept as absolute and POSIX resolves like
// the plain path.
class TempTree {
 public:
  TempTree();
  ~TempTree();
  TempTree(const TempTree&) = delete;
  TempTree& operator=(const TempTree&) = delete;

  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path path(std::string_view relative) const { return root_ / relative; }
  std::string file(std::string_view relative) const { return path(relative).string(); }
  std::string unc(std::string_view relative = {}) const;

  std::string add_file(std::string_view relative, std::string_view content = {});
  // A file of `size` bytes that holds no data blocks (reads as zeros).
  std::string add_sparse_file(std::string_view relative, std::uint64_t size);
  std::string add_directory(std::string_view relative);
  std::string add_symlink(std::string_view relative, std::string_view target);

 private:
  std::filesystem::path root_;
};

// Makes `folder` the working directory for the object's life, then returns to the one before.
class ScopedWorkingDirectory {
 public:
  explicit ScopedWorkingDirectory(const std::filesystem::path& folder);
  ~ScopedWorkingDirectory();
  ScopedWorkingDirectory(const ScopedWorkingDirectory&) = delete;
  ScopedWorkingDirectory& operator=(const ScopedWorkingDirectory&) = delete;

 private:
  std::filesystem::path previous_;
};

}  // namespace velmorant::testing
