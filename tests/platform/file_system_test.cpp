#include "platform/file_system.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "testing/temp_tree.hpp"

namespace velmorant {
namespace {

using testing::TempTree;

std::string describe(const std::expected<PathMetadata, LookupFailure>& result) {
  if (!result) return result.error() == LookupFailure::not_found ? "not found" : "other failure";
  std::string out;
  if (result->is_directory) out += "directory ";
  if (result->is_link) out += "link ";
  if (result->is_file) out += "file ";
  return out.empty() ? "neither" : out.substr(0, out.size() - 1);
}

TEST(LocalFileSystem, MetadataFollowsLinksAndSortsFailures) {
  TempTree tree;
  tree.add_file("dir/plain.epf", "x");
  tree.add_directory("dir/sub");
  tree.add_symlink("dir/to_file", tree.path("dir/plain.epf").string());
  tree.add_symlink("dir/to_dir", tree.path("dir/sub").string());
  tree.add_symlink("dir/dangling", tree.path("dir/nothing").string());
  tree.add_symlink("dir/loop_a", tree.path("dir/loop_b").string());
  tree.add_symlink("dir/loop_b", tree.path("dir/loop_a").string());
  ASSERT_EQ(::mkfifo(tree.path("dir/pipe").c_str(), 0600), 0);

  struct Case {
    const char* shows;
    std::string path;
    std::string outcome;
  };
  const std::vector<Case> cases = {
      {"regular file", tree.unc("dir/plain.epf"), "file"},
      {"plain POSIX form of the same file", tree.path("dir/plain.epf").string(), "file"},
      {"directory", tree.unc("dir/sub"), "directory"},
      {"link to a file is followed", tree.unc("dir/to_file"), "file"},
      {"link to a folder is followed", tree.unc("dir/to_dir"), "directory"},
      {"a pipe is not a plain file", tree.unc("dir/pipe"), "neither"},
      {"missing entry", tree.unc("dir/missing.epf"), "not found"},
      {"a file used as a folder is not found", tree.unc("dir/plain.epf/child"), "not found"},
      {"dangling link is not found", tree.unc("dir/dangling"), "not found"},
      {"link loop is another failure", tree.unc("dir/loop_a"), "other failure"},
      {"over-long name is another failure", tree.unc(std::string(300, 'n')), "other failure"},
      {"an embedded NUL never names the shorter path", tree.unc("dir/plain.epf") + std::string(1, '\0') + "x",
       "other failure"},
  };
  auto files = make_local_file_system();
  for (const auto& c : cases) {
    EXPECT_EQ(describe(files->metadata(c.path)), c.outcome) << c.shows;
  }
}

TEST(LocalFileSystem, OpenedFileReportsItsSizeAndReadsInOrder) {
  TempTree tree;
  std::string path = tree.add_file("dir/a.epf", "abcdefghij");
  auto files = make_local_file_system();
  auto file = files->open_for_reading(path);
  ASSERT_TRUE(file);
  auto status = (*file)->status();
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->is_file);
  EXPECT_EQ(status->size, 10u);
  std::vector<std::byte> buffer(4);
  std::string seen;
  for (;;) {
    auto count = (*file)->read(buffer);
    ASSERT_TRUE(count);
    if (*count == 0) break;
    seen.append(reinterpret_cast<const char*>(buffer.data()), *count);
  }
  EXPECT_EQ(seen, "abcdefghij");
  EXPECT_FALSE(files->open_for_reading(tree.unc("dir/missing.epf")));
  EXPECT_FALSE(files->open_for_reading(path + std::string(1, '\0')));
}

TEST(LocalFileSystem, OpeningNeverWaitsAndTheHandleSaysWhetherItIsAFile) {
  TempTree tree;
  tree.add_file("dir/a.epf", "abc");
  tree.add_directory("dir/folder.epf");
  // No writer ever opens the pipe: a blocking open would wait here for good.
  ASSERT_EQ(::mkfifo(tree.path("dir/pipe.epf").c_str(), 0600), 0);
  struct Case {
    const char* shows;
    std::string path;
    bool is_file;
  };
  const std::vector<Case> cases = {
      {.shows = "a regular file", .path = tree.unc("dir/a.epf"), .is_file = true},
      {.shows = "a pipe without a writer", .path = tree.unc("dir/pipe.epf"), .is_file = false},
      {.shows = "a folder", .path = tree.unc("dir/folder.epf"), .is_file = false},
      {.shows = "a character device", .path = "/dev/null", .is_file = false},
  };
  auto files = make_local_file_system();
  for (const auto& c : cases) {
    auto file = files->open_for_reading(c.path);
    ASSERT_TRUE(file) << c.shows;
    auto status = (*file)->status();
    ASSERT_TRUE(status) << c.shows;
    EXPECT_EQ(status->is_file, c.is_file) << c.shows;
  }
}

TEST(LocalFileSystem, WindowsDriveAndVerbatimPathsNameNothingHere) {
  // Every form below exists relative to the working directory, which is where POSIX would look.
  TempTree tree;
  tree.add_file("C:/x/a.epf", "drive folder");
  tree.add_file("c:/x/a.epf", "lower-case drive folder");
  tree.add_file(R"(C:\x\a.epf)", "one name with backslashes");
  tree.add_file(R"(\\?\C:\dir\a.epf)", "verbatim");
  tree.add_file(R"(\\.\C:\dir\a.epf)", "device");
  tree.add_file(R"(\\srv\share\a.epf)", "backslash UNC");
  tree.add_file("dir/u.epf", "reached by the UNC form");
  testing::ScopedWorkingDirectory here(tree.root());

  struct Case {
    const char* shows;
    std::string path;
    std::string outcome;
  };
  const std::vector<Case> cases = {
      {"drive, forward slashes", "C:/x/a.epf", "not found"},
      {"drive, backslashes", R"(C:\x\a.epf)", "not found"},
      {"drive folder itself", "C:/x", "not found"},
      {"lower-case drive", "c:/x/a.epf", "not found"},
      {"verbatim drive", R"(\\?\C:\dir\a.epf)", "not found"},
      {"device namespace", R"(\\.\C:\dir\a.epf)", "not found"},
      {"UNC with backslashes", R"(\\srv\share\a.epf)", "not found"},
      {"UNC with forward slashes still resolves", tree.unc("dir/u.epf"), "file"},
      {"a path from the root still resolves", tree.path("dir/u.epf").string(), "file"},
  };
  auto files = make_local_file_system();
  for (const auto& c : cases) {
    ASSERT_TRUE(std::filesystem::exists(c.path)) << c.shows << ": the fixture must exist here";
    EXPECT_EQ(describe(files->metadata(c.path)), c.outcome) << c.shows;
    EXPECT_EQ(files->open_for_reading(c.path).has_value(), c.outcome == "file") << c.shows;
  }
}

}  // namespace
}  // namespace velmorant
