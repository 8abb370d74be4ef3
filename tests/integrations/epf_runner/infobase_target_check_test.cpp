/*
 * Tests check_infobase_target for both target kinds: file targets over a real temporary tree and
 * an in-memory file system, server targets by names alone. Each case compares the whole check
 * record and whether a preview came back; a failure never carries a preview. File paths are
 * screened for credential-like text and absoluteness before any lookup, then checked for
 * existence, inspectability and being a directory.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "check_printer.hpp"
#include "integrations/epf_runner/preflight_checks.hpp"
#include "platform/memory_file_system.hpp"
#include "testing/temp_tree.hpp"

namespace velmorant {
namespace {

using testing::TempTree;

// The remediation shared by the empty and not-absolute failures.
constexpr std::string_view kRF = "Select an absolute path to an existing file-based 1C infobase directory.";

EpfPreflightCheck target_failure(std::string_view message, std::string_view remediation) {
  return {EpfCheckCode::infobase_target, EpfCheckStatus::failed, std::string(message),
          std::string(remediation)};
}

// A passing file target is previewed with a placeholder, never the path itself.
const InfobaseTargetPreview kFilePreview = FileInfobasePreview{"<file-infobase-directory>"};

TEST(CheckInfobaseTarget, FileKindOverRealFolders) {
  TempTree tree;
  tree.add_directory("ib/base");
  tree.add_file("ib/1Cv8.1CD", "x");
  tree.add_symlink("ib/link", tree.path("ib/base").string());
  // A link to itself cannot be resolved, which the check reports as an inspection failure rather
  // than a missing target.
  tree.add_symlink("ib/loop", tree.path("ib/loop").string());

  struct Case {
    const char* shows;
    std::string path;
    std::optional<EpfPreflightCheck> failure;  // none: passes
  };
  const auto credentials = target_failure(
      "The file infobase target appears to contain credentials or a raw connection string.",
      "Provide only an infobase directory path. Credentials must stay in secure local storage.");
  const auto not_absolute = target_failure("The file infobase path must be absolute.", kRF);
  // Cases are ordered as the check screens: emptiness, credentials before absoluteness, then
  // existence, inspection and kind; tree.unc spells a tree entry as a path the check accepts as
  // absolute.
  const std::vector<Case> cases = {
      {"empty", "", target_failure("The file infobase path cannot be empty.", kRF)},
      {"blanks: not empty, relative", "  ", not_absolute},
      {"relative", "ib", not_absolute},
      {"drive-relative", "C:ib", not_absolute},
      {"credential-like even when relative", "File=ib;Usr=admin", credentials},
      {"credential-like absolute path", tree.unc("ib/base") + ";", credentials},
      {"connection-string marker in any case", "C:\\IB\\ConnectionString=x", credentials},
      {"missing", tree.unc("ib/missing"),
       target_failure("The file infobase target does not exist.",
                      "Select an existing file-based 1C infobase directory.")},
      {"link loop", tree.unc("ib/loop"),
       target_failure("The file infobase target could not be inspected.",
                      "Check local directory permissions and retry.")},
      {"a file, not a folder", tree.unc("ib/1Cv8.1CD"),
       target_failure("The file infobase target must be a directory.",
                      "Select the root directory of the file-based 1C infobase.")},
      {"folder", tree.unc("ib/base"), std::nullopt},
      {"link to a folder is followed", tree.unc("ib/link"), std::nullopt},
  };
  auto files = make_local_file_system();
  for (const auto& c : cases) {
    // Every case uses the real file system, so links are resolved by the host.
    InfobaseTargetCheck result = check_infobase_target(*files, {OneCInfobaseTarget::File{c.path}});
    if (c.failure) {
      EXPECT_EQ(result.check, *c.failure) << c.shows;
      EXPECT_FALSE(result.preview) << c.shows;
    } else {
      EXPECT_EQ(result.check, (EpfPreflightCheck{EpfCheckCode::infobase_target, EpfCheckStatus::passed,
                                                 "The file infobase target is valid.", std::nullopt}))
          << c.shows;
      EXPECT_EQ(result.preview, kFilePreview) << c.shows;
    }
  }
}

// Paths that fail screening, credential-like or relative, must fail before the file system is
// asked anything.
TEST(CheckInfobaseTarget, CredentialLikePathIsNeverLookedUp) {
  MemoryFileSystem files;
  check_infobase_target(files, {OneCInfobaseTarget::File{"C:\\ib;pwd=1"}});
  check_infobase_target(files, {OneCInfobaseTarget::File{"relative"}});
  EXPECT_TRUE(files.activity().lookups.empty());
}

// An entry that calls itself both a directory and a link is not taken for a folder: an unresolved
// link fails as "must be a directory".
TEST(CheckInfobaseTarget, ANameSurrogateIsNoFolder) {
  MemoryFileSystem files;
  files.add("C:\\ib", {.metadata = {.is_directory = true, .is_link = true, .is_file = false}});
  EXPECT_EQ(check_infobase_target(files, {OneCInfobaseTarget::File{"C:\\ib"}}).check,
            target_failure("The file infobase target must be a directory.",
                           "Select the root directory of the file-based 1C infobase."));
}

// Server targets need no file system; both names are trimmed before screening, and the preview
// holds the trimmed names.
TEST(CheckInfobaseTarget, ServerKindTrimsAndScreensBothNames) {
  struct Case {
    const char* shows;
    std::string server, infobase;
    std::optional<ServerInfobasePreview> preview;  // none: fails
    std::string message;
  };
  const std::string incomplete = "The server infobase target requires both server and infobase names.";
  const std::string credentials =
      "The server infobase target appears to contain credentials or a raw connection string.";
  const std::vector<Case> cases = {
      {"plain names", "srv1c", "buh", ServerInfobasePreview{"srv1c", "buh"},
       "The server infobase target is valid."},
      {"surrounding blanks trimmed", "  srv1c:1541\t",
       "\xE3\x80\x80"
       "buh\xC2\xA0",
       ServerInfobasePreview{"srv1c:1541", "buh"}, "The server infobase target is valid."},
      {"a scheme without a user passes", "tcp://srv1c", "buh", ServerInfobasePreview{"tcp://srv1c", "buh"},
       "The server infobase target is valid."},
      {"blank infobase", "srv1c", "   ", std::nullopt, incomplete},
      {"empty server", "", "buh", std::nullopt, incomplete},
      {"user in a URL", "tcp://admin@srv1c", "buh", std::nullopt, credentials},
      {"connection string as infobase", "srv1c", "Ref=buh;Usr=admin", std::nullopt, credentials},
      {"marker in upper case", "srv1c", "PWD=1", std::nullopt, credentials},
  };
  MemoryFileSystem files;
  for (const auto& c : cases) {
    InfobaseTargetCheck result =
        check_infobase_target(files, {OneCInfobaseTarget::Server{c.server, c.infobase}});
    EXPECT_EQ(result.check.message, c.message) << c.shows;
    EXPECT_EQ(result.check.status, c.preview ? EpfCheckStatus::passed : EpfCheckStatus::failed) << c.shows;
    if (c.preview) {
      EXPECT_EQ(result.preview, InfobaseTargetPreview{*c.preview}) << c.shows;
      EXPECT_FALSE(result.check.remediation) << c.shows;
    } else {
      EXPECT_FALSE(result.preview) << c.shows;
    }
  }
  // The two server failures carry different remediations: missing names get one text,
  // credential-like names another.
  EXPECT_EQ(check_infobase_target(files, {OneCInfobaseTarget::Server{"s", ""}}).check.remediation,
            "Provide server and infobase names only. Do not include credentials.");
  EXPECT_EQ(check_infobase_target(files, {OneCInfobaseTarget::Server{"s", "a;b"}}).check.remediation,
            "Provide only server and infobase names. Credentials must stay in secure local storage.");
}

}  // namespace
}  // namespace velmorant
