/*
 * Checks the rules that decide whether a folder or file belongs to the user alone, and the two
 * ensure functions built on them. The first test feeds private_entry_fault hand-made entry facts
 * and compares the fault text it returns, or nullopt. The later tests build real entries in a
 * temporary tree, then check what ensure_private_folder and ensure_private_file accept, refuse,
 * create or re-mode. The mode left on disk is read back with mode_of.
 */
#include "platform/private_files.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <optional>
#include <string>
#include <vector>

#include "testing/file_modes.hpp"
#include "testing/other_account.hpp"
#include "testing/temp_tree.hpp"

namespace velmorant {
namespace {

using testing::mode_of;
using testing::TempTree;

constexpr unsigned kUser = 1000;
constexpr unsigned kOther = testing::kOtherAccount;
constexpr unsigned kRoot = 0;

struct JudgementCase {
  const char* shows;
  PrivateEntry wanted;
  EntryFacts facts;
  unsigned user;
  // nullopt when the entry passes. Otherwise the exact text names the kind of entry, then the
  // owner, the mode or the link.
  std::optional<std::string> fault;
};

TEST(PrivateFiles, OnlyWhatIsTheUsersAloneAndNoLinkPassesTheJudgement) {
  const auto folder = PrivateEntry::folder;
  const auto file = PrivateEntry::file;
  const auto dir = EntryType::folder;
  const auto regular = EntryType::regular_file;
  // A folder fails only if its group or others may write (mode & 022), so 0755 passes and 0770
  // fails. A file fails on any group or other bit (mode & 077), so 0601 fails for its execute bit.
  // Owners must match the user, except that root's entries pass for root. The mode is printed in
  // octal, with the sticky bit as a fourth digit (1777).
  const std::vector<JudgementCase> cases = {
      {"a folder of the user's own, 0700", folder, {dir, kUser, 0700}, kUser, std::nullopt},
      {"one that others may read but not write", folder, {dir, kUser, 0755}, kUser, std::nullopt},
      {"but not one that everybody may write",
       folder,
       {dir, kUser, 0777},
       kUser,
       "the folder is writable by other users (mode 0777)"},
      {"nor one whose group may write",
       folder,
       {dir, kUser, 0770},
       kUser,
       "the folder is writable by other users (mode 0770)"},
      {"the sticky bit does not make a shared folder private",
       folder,
       {dir, kUser, 01777},
       kUser,
       "the folder is writable by other users (mode 1777)"},
      {"a folder of another account",
       folder,
       {dir, kOther, 0700},
       kUser,
       "the folder belongs to user 65534, not to this user (1000)"},
      {"root's is not the user's own",
       folder,
       {dir, kRoot, 0700},
       kUser,
       "the folder belongs to user 0, not to this user (1000)"},
      {"unless the user is root", folder, {dir, kRoot, 0700}, kRoot, std::nullopt},
      {"a link, even to a folder of the user's own",
       folder,
       {EntryType::symbolic_link, kUser, 0777},
       kUser,
       "the folder is a symbolic link"},
      {"a file where the folder should be",
       folder,
       {regular, kUser, 0700},
       kUser,
       "the folder is not a folder"},
      {"a queue file of the user's own, 0600", file, {regular, kUser, 0600}, kUser, std::nullopt},
      {"or one the user may only read", file, {regular, kUser, 0400}, kUser, std::nullopt},
      {"but not one others may read",
       file,
       {regular, kUser, 0644},
       kUser,
       "the file is open to other users (mode 0644)"},
      {"nor one its group may read",
       file,
       {regular, kUser, 0640},
       kUser,
       "the file is open to other users (mode 0640)"},
      {"nor one others may only run",
       file,
       {regular, kUser, 0601},
       kUser,
       "the file is open to other users (mode 0601)"},
      {"a file another account made",
       file,
       {regular, kOther, 0600},
       kUser,
       "the file belongs to user 65534, not to this user (1000)"},
      {"a link at the file's path",
       file,
       {EntryType::symbolic_link, kUser, 0777},
       kUser,
       "the file is a symbolic link"},
      {"a folder or a pipe where the file should be",
       file,
       {EntryType::other, kUser, 0600},
       kUser,
       "the file is not a regular file"},
  };
  for (const JudgementCase& c : cases) {
    EXPECT_EQ(private_entry_fault(c.wanted, c.facts, c.user), c.fault) << c.shows;
  }
}

// What a test makes at "data" before the folder is ensured, and what must then stand there.
struct FolderCase {
  const char* shows;
  void (*make)(TempTree& tree);
  // A refusal is compared as the folder's path, ": ", and this reason.
  std::string refused;     // the reason after the folder's path, or empty when it is used
  // For link cases mode_of reports the link itself (0777), not its target, so "0777" there means
  // the link was left in place.
  std::string mode_after;  // of "data"
};

TEST(PrivateFiles, AFolderIsMadePrivateOrRefusedUnlessItIsTheUsersAlone) {
  const std::vector<FolderCase> cases = {
      {"a missing folder is made 0700", [](TempTree&) {}, "", "0700"},
      {"one of the user's own that others may read is used as it is",
       [](TempTree& tree) {
         tree.add_directory("data");
         ::chmod(tree.file("data").c_str(), 0755);
       },
       "", "0755"},
      {"one that everybody may write is refused and left as it is",
       [](TempTree& tree) {
         tree.add_directory("data");
         ::chmod(tree.file("data").c_str(), 0777);
       },
       "the folder is writable by other users (mode 0777)", "0777"},
      {"a link to a folder of the user's own is refused",
       [](TempTree& tree) {
         tree.add_directory("elsewhere");
         tree.add_symlink("data", tree.file("elsewhere"));
       },
       "the folder is a symbolic link", "0777"},
      {"a dangling link is refused, and nothing is made where it points",
       [](TempTree& tree) { tree.add_symlink("data", tree.file("chosen")); }, "the folder is a symbolic link",
       "0777"},
  };
  for (const FolderCase& c : cases) {
    SCOPED_TRACE(c.shows);
    TempTree tree;
    c.make(tree);
    auto ensured = ensure_private_folder(tree.path("data"));
    if (c.refused.empty()) {
      EXPECT_TRUE(ensured) << ensured.error();
    } else {
      ASSERT_FALSE(ensured);
      // error() is compared as a plain string here, while ensure_private_file's error needs
      // text().
      EXPECT_EQ(ensured.error(), tree.file("data") + ": " + c.refused);
    }
    EXPECT_EQ(mode_of(tree.path("data")), c.mode_after);
    EXPECT_EQ(mode_of(tree.path("chosen")), "none");
  }
}

// Only the last part of the path is held to the no-link rule. The link "home" above "data" is
// followed, and "data" is made inside "real".
TEST(PrivateFiles, AFolderReachedThroughALinkAboveItIsTheFolderItself) {
  TempTree tree;
  tree.add_directory("real");
  tree.add_symlink("home", tree.file("real"));
  auto ensured = ensure_private_folder(tree.path("home/data"));
  EXPECT_TRUE(ensured) << ensured.error();
  auto file = ensure_private_file(tree.path("home/data/queue.db"));
  ASSERT_TRUE(file) << file.error().text();
  // The returned path is the file's canonical place, so later opens go through no link.
  EXPECT_EQ(*file, tree.path("real/data/queue.db")) << "the file's real place, with no link on the way";
  EXPECT_EQ(mode_of(tree.path("real/data/queue.db")), "0600");
}

void add_file_with_mode(TempTree& tree, const char* name, unsigned mode) {
  tree.add_file(name);
  ::chmod(tree.file(name).c_str(), mode);
}

struct ExistingFileCase {
  const char* shows;
  // Runs after "data" has been made 0700, so the folder itself always passes.
  void (*make)(TempTree& tree);
  bool used;
  std::string mode_after;  // of "data/queue.db"
};

TEST(PrivateFiles, AFileOfTheUsersOwnThatOthersCouldOnlyReadIsClosedToThemAndUsed) {
  // A file of the user's own that others may only read is narrowed to 0600 and used. One that
  // others may write (0646) is refused with its mode left as it is.
  const std::vector<ExistingFileCase> cases = {
      {"0644 from an earlier build", [](TempTree& tree) { add_file_with_mode(tree, "data/queue.db", 0644); },
       true, "0600"},
      {"0640", [](TempTree& tree) { add_file_with_mode(tree, "data/queue.db", 0640); }, true, "0600"},
      {"one that others may write is refused as it is",
       [](TempTree& tree) { add_file_with_mode(tree, "data/queue.db", 0646); }, false, "0646"},
      {"a link to a readable file is refused, and the file it names keeps its mode",
       [](TempTree& tree) {
         add_file_with_mode(tree, "data/elsewhere.db", 0644);
         tree.add_symlink("data/queue.db", tree.file("data/elsewhere.db"));
       },
       false, "0644"},
  };
  for (const ExistingFileCase& c : cases) {
    SCOPED_TRACE(c.shows);
    TempTree tree;
    tree.add_directory("data");
    ::chmod(tree.file("data").c_str(), 0700);
    c.make(tree);
    auto ensured = ensure_private_file(tree.path("data/queue.db"));
    EXPECT_EQ(ensured.has_value(), c.used) << (ensured ? "" : ensured.error().text());
    // canonical() follows a link, so in the link case this reads the mode of the file it names,
    // which must stay 0644.
    EXPECT_EQ(mode_of(std::filesystem::canonical(tree.path("data/queue.db"))), c.mode_after);
  }
}

}  // namespace
}  // namespace velmorant
