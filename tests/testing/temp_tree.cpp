/*
 * Creates a unique folder under /tmp and builds files, sparse files, folders and symlinks inside
 * it; each add method returns the entry's name in the form `unc` gives. The destructor removes the
 * whole tree, and `ScopedWorkingDirectory` restores the working directory it found.
 */
#include "testing/temp_tree.hpp"

#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <stdexcept>

namespace velmorant::testing {

TempTree::TempTree() {
  // mkdtemp overwrites the six X's in place, so the pattern must be a writable buffer.
  std::string pattern = "/tmp/velmorant-test-XXXXXX";
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  root_ = pattern;
}

TempTree::~TempTree() {
  std::error_code ignored;
  // Giving the owner all rights on the root first keeps a test that took them away from blocking
  // remove_all there.
  std::filesystem::permissions(root_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                               ignored);
  std::filesystem::remove_all(root_, ignored);
}

std::string TempTree::unc(std::string_view relative) const {
  // `root_` is absolute, so "/" + "/tmp/velmorant-test-ab12cd" gives
  // "//tmp/velmorant-test-ab12cd", and relative "a/b" adds "/a/b".
  std::string text = "/" + root_.string();
  if (!relative.empty()) text += "/" + std::string(relative);
  return text;
}

std::string TempTree::add_file(std::string_view relative, std::string_view content) {
  std::filesystem::create_directories(path(relative).parent_path());
  std::ofstream out(path(relative), std::ios::binary);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  return unc(relative);
}

std::string TempTree::add_sparse_file(std::string_view relative, std::uint64_t size) {
  // The file is made empty first; truncate then extends it to `size` without writing, leaving a
  // hole that reads as zeros.
  add_file(relative);
  if (::truncate(path(relative).c_str(), static_cast<off_t>(size)) != 0)
    throw std::runtime_error("truncate failed");
  return unc(relative);
}

std::string TempTree::add_directory(std::string_view relative) {
  std::filesystem::create_directories(path(relative));
  return unc(relative);
}

std::string TempTree::add_symlink(std::string_view relative, std::string_view target) {
  std::filesystem::create_directories(path(relative).parent_path());
  std::filesystem::create_symlink(target, path(relative));
  return unc(relative);
}

ScopedWorkingDirectory::ScopedWorkingDirectory(const std::filesystem::path& folder)
    : previous_(std::filesystem::current_path()) {
  std::filesystem::current_path(folder);
}

ScopedWorkingDirectory::~ScopedWorkingDirectory() {
  std::error_code ignored;
  // The error_code form keeps a failed return from throwing out of a destructor.
  std::filesystem::current_path(previous_, ignored);
}

}  // namespace velmorant::testing
