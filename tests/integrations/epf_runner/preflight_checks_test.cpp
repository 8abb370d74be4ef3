/*
 * Tests the external-processing preflight checks: path validation for the .epf file and its listed
 * steps, the 1C client name, credential screening of free text, and the SHA-256 checksum against
 * an expected value. Real temporary trees show how the host's links, pipes and permissions come
 * out, while MemoryFileSystem and a hand-written FileSystem set up lookups, opens, sizes and reads
 * that a real disk cannot easily produce and count what was opened and read. run_preflight_checks
 * is used where the number and order of the combined checks matter.
 */
#include "integrations/epf_runner/preflight_checks.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "check_printer.hpp"
#include "platform/memory_file_system.hpp"
#include "support/digest.hpp"
#include "testing/temp_tree.hpp"

namespace velmorant {
namespace {

using testing::TempTree;

// Remediation shared by every path failure except an inspection failure, which uses kPermissions.
constexpr std::string_view kR6 = "Select an absolute path to a signed or controlled .epf file.";
constexpr std::string_view kPermissions = "Check local file permissions and retry.";
// The digest that the empty-file case expects to match; against non-empty content it is a wrong
// value of the right form.
constexpr std::string_view kEmptyDigest = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

// Runs the generic file-path check with the .epf label, extension (without a dot), code and
// remediation, as the preflight does for the external processing file.
FilePathCheck check_epf_path(FileSystem& files, std::string_view path) {
  return check_file_path(files, path, "external processing file", "epf",
                         EpfCheckCode::external_processing_path, kR6);
}

// Builds a request from the executable path, the .epf path, the optional expected digest and a
// target; the default server target keeps the target check from failing.
ExternalProcessingPreflightRequest request_for(std::string exe, std::string epf,
                                               std::optional<std::string> sha,
                                               OneCInfobaseTarget target = {
                                                   OneCInfobaseTarget::Server{"s", "i"}}) {
  return {std::move(exe), std::move(epf), std::move(sha), std::move(target)};
}

EpfPreflightCheck path_failure(std::string message, std::string_view remediation = kR6) {
  return {EpfCheckCode::external_processing_path, EpfCheckStatus::failed, std::move(message),
          std::string(remediation)};
}

// Checks run in order: emptiness, absoluteness, existence, inspection, being a file, then the
// extension, so each case fails at the first of these it breaks.
TEST(CheckFilePath, RealEntriesInTestOrder) {
  TempTree tree;
  tree.add_file("dir/a.epf", "x");
  tree.add_file("dir/UPPER.EPF", "x");
  tree.add_file("dir/.epf", "x");
  tree.add_file("dir/a.ep", "x");
  tree.add_file("dir/a.epff", "x");
  tree.add_file("dir/a.", "x");
  tree.add_file("dir/noext", "x");
  tree.add_directory("dir/x.epf");
  tree.add_symlink("dir/link.epf", tree.path("dir/a.epf").string());
  tree.add_symlink("dir/folder-link.epf", tree.path("dir/x.epf").string());
  tree.add_symlink("dir/dangling.epf", tree.path("dir/gone.epf").string());
  tree.add_symlink("dir/loop.epf", tree.path("dir/loop.epf").string());
  // A named pipe exists but is no regular file.
  ASSERT_EQ(::mkfifo(tree.path("dir/pipe.epf").c_str(), 0600), 0);

  struct Case {
    const char* shows;
    std::string path;
    std::optional<std::string> name;  // set when the check passes
    // Left default in passing cases, where only name is compared.
    EpfPreflightCheck failure{};
  };
  const std::string label = "external processing file";
  const auto must_be_file = path_failure("The external processing file must be a file.");
  const auto wrong_extension = path_failure("The external processing file must use the .epf extension.");
  const auto not_absolute = path_failure("The external processing file path must be absolute.");
  // A POSIX absolute path fails because only Windows-style absolute paths are accepted, which is
  // why existing entries are given through tree.unc.
  const std::vector<Case> cases = {
      {"empty", "", std::nullopt, path_failure("The external processing file path cannot be empty.")},
      {"blanks are not empty but relative", "   ", std::nullopt, not_absolute},
      {"relative name", "a.epf", std::nullopt, not_absolute},
      {"drive-relative", "C:a.epf", std::nullopt, not_absolute},
      {"POSIX absolute is not Windows absolute", tree.path("dir/a.epf").string(), std::nullopt, not_absolute},
      {"missing", tree.unc("dir/missing.epf"), std::nullopt,
       path_failure("The external processing file does not exist.")},
      {"dangling link", tree.unc("dir/dangling.epf"), std::nullopt,
       path_failure("The external processing file does not exist.")},
      {"link loop cannot be inspected", tree.unc("dir/loop.epf"), std::nullopt,
       path_failure("The external processing file could not be inspected.", kPermissions)},
      {"directory named x.epf", tree.unc("dir/x.epf"), std::nullopt, must_be_file},
      {"link to a folder", tree.unc("dir/folder-link.epf"), std::nullopt, must_be_file},
      {"a pipe", tree.unc("dir/pipe.epf"), std::nullopt, must_be_file},
      {"file named .epf has no extension", tree.unc("dir/.epf"), std::nullopt, wrong_extension},
      {"two-letter extension", tree.unc("dir/a.ep"), std::nullopt, wrong_extension},
      {"four-letter extension", tree.unc("dir/a.epff"), std::nullopt, wrong_extension},
      {"empty extension", tree.unc("dir/a."), std::nullopt, wrong_extension},
      {"no extension", tree.unc("dir/noext"), std::nullopt, wrong_extension},
      {"plain file", tree.unc("dir/a.epf"), "a.epf"},
      {"upper-case name and extension", tree.unc("dir/UPPER.EPF"), "UPPER.EPF"},
      {"link to a file is followed", tree.unc("dir/link.epf"), "link.epf"},
  };
  auto files = make_local_file_system();
  for (const auto& c : cases) {
    FilePathCheck result = check_epf_path(*files, c.path);
    // file_name is set only when the check passes.
    EXPECT_EQ(result.file_name, c.name) << c.shows;
    if (c.name) {
      EXPECT_EQ(result.check,
                (EpfPreflightCheck{EpfCheckCode::external_processing_path, EpfCheckStatus::passed,
                                   "The " + label + " path is valid.", std::nullopt}))
          << c.shows;
    } else {
      EXPECT_EQ(result.check, c.failure) << c.shows;
    }
  }
}

// Covers names that are not valid UTF-8, links the lookup left unresolved, lookups that fail, and
// that paths reach the file system unchanged.
TEST(CheckFilePath, WhatOnlyAFakeFileSystemCanShow) {
  MemoryFileSystem files;
  files.add_file("C:\\dir\\\xFF.epf", "x");
  files.add_file("C:\\dir\\a.\xFF\xFE\xFD", "x");
  files.add("C:\\dir\\junction.epf",
            {.metadata = {.is_directory = false, .is_link = true, .is_file = false}});
  files.add("C:\\dir\\denied.epf", {.lookup_failure = LookupFailure::other});
  // A link that the lookup did not resolve is no file, whatever else it says of itself.
  const MemoryEntry unresolved_link{.metadata = {.is_directory = false, .is_link = true, .is_file = true}};
  files.add("C:\\dir\\link.epf", unresolved_link);
  files.add("C:\\1C\\1cv8c.exe", unresolved_link);

  // A name that is not valid UTF-8 still passes, but is reported as a fixed placeholder rather
  // than its bytes.
  EXPECT_EQ(check_epf_path(files, "C:\\dir\\\xFF.epf").file_name, "<non-unicode-file-name>");
  // An extension of invalid bytes is not ".epf".
  EXPECT_EQ(check_epf_path(files, "C:\\dir\\a.\xFF\xFE\xFD").check,
            path_failure("The external processing file must use the .epf extension."));
  // An entry that is a link and neither a file nor a directory fails as "must be a file".
  EXPECT_EQ(check_epf_path(files, "C:\\dir\\junction.epf").check,
            path_failure("The external processing file must be a file."));
  EXPECT_EQ(check_epf_path(files, "C:\\dir\\link.epf").check,
            path_failure("The external processing file must be a file."));
  const auto results =
      run_preflight_checks(request_for(R"(C:\1C\1cv8c.exe)", "C:\\dir\\link.epf", std::nullopt), files);
  // Without a file there is no name to check: the executable's path check is the last of its two.
  ASSERT_EQ(results.checks.size(), 7u);
  EXPECT_EQ(results.checks[3].code, EpfCheckCode::one_c_executable_path);
  EXPECT_EQ(results.checks[3].message, "The 1C executable must be a file.");
  EXPECT_EQ(results.checks[3].status, EpfCheckStatus::failed);
  // A lookup failure other than not-found is reported as "could not be inspected", with the
  // permissions remediation.
  EXPECT_EQ(check_epf_path(files, "C:\\dir\\denied.epf").check,
            path_failure("The external processing file could not be inspected.", kPermissions));
  // The path goes to the file system exactly as received.
  check_epf_path(files, " C:\\dir\\a.epf");
  check_epf_path(files, "C:\\dir\\b.epf ");
  EXPECT_EQ(files.activity().lookups.back(), "C:\\dir\\b.epf ");
}

// Only 1cv8.exe and 1cv8c.exe pass, compared without letter case; extra suffixes or a leading
// blank fail.
TEST(CheckExecutableName, OnlyTheTwoClientNamesInAnyLetterCase) {
  struct Case {
    std::string name;
    bool passes;
  };
  const std::vector<Case> cases = {
      {.name = "1cv8c.exe", .passes = true},    {.name = "1cv8.exe", .passes = true},
      {.name = "1CV8C.EXE", .passes = true},    {.name = "1Cv8.Exe", .passes = true},
      {.name = "1cv8s.exe", .passes = false},   {.name = "1cv8c.exe.exe", .passes = false},
      {.name = "notepad.exe", .passes = false}, {.name = " 1cv8.exe", .passes = false}};
  for (const auto& c : cases) {
    EXPECT_EQ(check_executable_name(c.name).status,
              c.passes ? EpfCheckStatus::passed : EpfCheckStatus::failed)
        << c.name;
  }
  // A failure carries a fixed message and remediation naming the two accepted binaries.
  EXPECT_EQ(check_executable_name("ibcmd.exe"),
            (EpfPreflightCheck{EpfCheckCode::one_c_executable_name, EpfCheckStatus::failed,
                               "The executable name is not a supported 1C client binary.",
                               "Use 1cv8.exe or 1cv8c.exe from an installed 1C distribution."}));
}

// A semicolon always hits; "://" hits only together with "@", in either order; markers match
// without letter case, "Bearer" only with text after it, and key markers such as Pwd or token only
// when followed by "=".
TEST(LooksLikeCredentials, SeparatorsUrlsWithUsersAndMarkers) {
  struct Case {
    std::string text;
    bool hit;
  };
  const std::vector<Case> cases = {
      {.text = "", .hit = false},
      {.text = "srv1c:1541", .hit = false},
      {.text = "a;b", .hit = true},
      {.text = "http://srv/ib", .hit = false},
      {.text = "user@srv", .hit = false},
      {.text = "tcp://admin@srv", .hit = true},
      {.text = "@ then ://", .hit = true},
      {.text = "x ACCESS_TOKEN y", .hit = true},
      {.text = "api_key", .hit = true},
      {.text = "Authorization: x", .hit = true},
      {.text = "Bearer abc", .hit = true},
      {.text = "bearer", .hit = false},
      {.text = "Secret=1", .hit = true},
      {.text = "Usr=admin", .hit = true},
      {.text = "user=admin", .hit = true},
      {.text = "Pwd=1", .hit = true},
      {.text = "PASSWORD=1", .hit = true},
      {.text = "token=1", .hit = true},
      {.text = "ConnectionString=File", .hit = true},
      {.text = "password", .hit = false},
      {.text = "\xD0\x9F\xD0\x90\xD0\xA0\xD0\x9E\xD0\x9B\xD0\xAC=1", .hit = false},
  };
  for (const auto& c : cases) EXPECT_EQ(looks_like_credentials(c.text), c.hit) << c.text;
}

// A passed path check lets the checksum check go on to hashing; its empty message and missing
// remediation do not matter.
const EpfPreflightCheck kPassedEpfPath{
    EpfCheckCode::external_processing_path, EpfCheckStatus::passed, "", {}};

// The expected value is trimmed of blanks, including NBSP, compared without letter case, and must
// be exactly 64 hex digits with no inner blank; the file is read only up to 64 MiB.
TEST(CheckEpfChecksum, RealFilesAgainstExpectedValues) {
  TempTree tree;
  const std::string content = "external processing bytes";
  const std::string digest = hex_digest(sha256(content));
  std::string upper = digest;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::string file = tree.add_file("dir/a.epf", content);
  std::string empty = tree.add_file("dir/empty.epf");
  // 67108864 bytes is 64 MiB; the sparse files reach that size without writing data.
  constexpr std::uint64_t kLimit = 67108864;
  std::string at_limit = tree.add_sparse_file("dir/limit.epf", kLimit);
  std::string over_limit = tree.add_sparse_file("dir/over.epf", kLimit + 1);
  // Builds the 64 MiB of zero bytes that the sparse files read back as, to get their digest.
  const std::string zeros_digest = hex_digest(sha256(std::string(kLimit, '\0')));

  struct Case {
    const char* shows;
    std::string path;
    std::optional<std::string> expected;
    EpfCheckStatus status;
    std::string message;
  };
  const std::string matches = "The .epf SHA-256 checksum matches the expected value.";
  const std::string malformed = "Expected SHA-256 checksum is malformed.";
  const std::string not_computed = "The .epf SHA-256 checksum could not be computed.";
  const std::vector<Case> cases = {
      {"no expected value: a warning", file, std::nullopt, EpfCheckStatus::warning,
       "Expected SHA-256 checksum was not provided for the .epf file."},
      {"matching digest", file, digest, EpfCheckStatus::passed, matches},
      {"upper-case digest", file, upper, EpfCheckStatus::passed, matches},
      {"surrounding blanks, NBSP included", file, " \t" + digest + "\xC2\xA0\n", EpfCheckStatus::passed,
       matches},
      {"another file's digest", file, std::string(kEmptyDigest), EpfCheckStatus::failed,
       "The .epf SHA-256 checksum does not match the expected value."},
      {"empty expected value", file, "", EpfCheckStatus::failed, malformed},
      {"blank expected value", file, "   ", EpfCheckStatus::failed, malformed},
      {"63 digits", file, digest.substr(1), EpfCheckStatus::failed, malformed},
      {"65 digits", file, digest + "0", EpfCheckStatus::failed, malformed},
      {"a non-hex letter", file, "g" + digest.substr(1), EpfCheckStatus::failed, malformed},
      {"an inner blank", file, digest.substr(0, 32) + " " + digest.substr(33), EpfCheckStatus::failed,
       malformed},
      {"empty file hashes as no input", empty, std::string(kEmptyDigest), EpfCheckStatus::passed, matches},
      {"exactly 64 MiB is hashed", at_limit, zeros_digest, EpfCheckStatus::passed, matches},
      {"one byte over 64 MiB", over_limit, zeros_digest, EpfCheckStatus::failed, not_computed},
  };
  auto files = make_local_file_system();
  for (const auto& c : cases) {
    EpfPreflightCheck check = check_epf_checksum(*files, request_for("", c.path, c.expected), kPassedEpfPath);
    EXPECT_EQ(check.code, EpfCheckCode::external_processing_checksum) << c.shows;
    EXPECT_EQ(check.status, c.status) << c.shows;
    EXPECT_EQ(check.message, c.message) << c.shows;
    // Every non-passing status, warning included, carries a remediation; a pass carries none.
    EXPECT_EQ(check.remediation.has_value(), c.status != EpfCheckStatus::passed) << c.shows;
  }
}

// The lookup still succeeds on a file with no permissions, so only the open fails; root bypasses
// the modes, so the test is skipped there.
TEST(CheckEpfChecksum, FileWithoutReadPermissionIsNotComputed) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
  TempTree tree;
  std::string path = tree.add_file("dir/locked.epf", "x");
  std::filesystem::permissions(tree.path("dir/locked.epf"), std::filesystem::perms::none);
  auto files = make_local_file_system();
  // The path check passes, so the failure below comes from the checksum's own open.
  EXPECT_EQ(check_epf_path(*files, path).file_name, "locked.epf");
  EpfPreflightCheck check =
      check_epf_checksum(*files, request_for("", path, std::string(kEmptyDigest)), kPassedEpfPath);
  EXPECT_EQ(check, (EpfPreflightCheck{EpfCheckCode::external_processing_checksum, EpfCheckStatus::failed,
                                      "The .epf SHA-256 checksum could not be computed.",
                                      std::string(kPermissions)}));
}

// MemoryFileSystem counts opens, handles still open, and the size asked for by each read.
TEST(CheckEpfChecksum, ReadsOnceInBlocksAndClosesOnEveryPath) {
  const std::string path = "C:\\p\\a.epf";
  const std::string content(200000, 'z');
  struct Case {
    const char* shows;
    MemoryEntry entry;
    EpfCheckStatus status;
    std::vector<std::size_t> read_sizes;
  };
  // 200000 bytes are 3 full blocks (196608) and a 3392-byte block, then a read that gives 0: five
  // reads, each asking for 65536.
  const std::vector<std::size_t> five_reads(5, 65536);  // four with data, one that gives 0
  const std::vector<Case> cases = {
      {"whole file in 64 KiB blocks until a read gives 0",
       {.content = content},
       EpfCheckStatus::passed,
       five_reads},
      {"size over the limit: not a byte read",
       {.content = content, .reported_size = 67108865},
       EpfCheckStatus::failed,
       {}},
      {"size reported at the limit is read",
       {.content = content, .reported_size = 67108864},
       EpfCheckStatus::passed,
       five_reads},
      {"open fails", {.content = content, .open_fails = true}, EpfCheckStatus::failed, {}},
      {"size unavailable", {.content = content, .size_fails = true}, EpfCheckStatus::failed, {}},
      {"the opened handle is no longer a file: not a byte read",
       {.content = content, .opened_is_file = false},
       EpfCheckStatus::failed,
       {}},
      {"read fails part way",
       {.content = content, .read_fails_at = 65536},
       EpfCheckStatus::failed,
       {65536, 65536}},
  };
  const std::string digest = hex_digest(sha256(content));
  for (const auto& c : cases) {
    MemoryFileSystem files;
    files.add(path, c.entry);
    EpfPreflightCheck check = check_epf_checksum(files, request_for("", path, digest), kPassedEpfPath);
    EXPECT_EQ(check.status, c.status) << c.shows;
    if (c.status == EpfCheckStatus::failed) {
      EXPECT_EQ(check.message, "The .epf SHA-256 checksum could not be computed.") << c.shows;
      EXPECT_EQ(check.remediation, std::string(kPermissions)) << c.shows;
    }
    // Every case opens once, even when opening fails, and leaves no handle open.
    EXPECT_EQ(files.activity().opens, 1u) << c.shows;
    EXPECT_EQ(files.activity().open_handles, 0u) << c.shows;
    EXPECT_EQ(files.activity().read_sizes, c.read_sizes) << c.shows;
  }
}

// The size is reported as 0, so only the counting of bytes read can catch content past 64 MiB.
TEST(CheckEpfChecksum, BytesReadPastTheLimitFailEvenWhenTheSizeSaidLess) {
  // What a file growing during the read, or a device swapped in after the path check, looks like.
  constexpr std::size_t kLimit = 67108864;
  struct Case {
    const char* shows;
    std::size_t bytes;
    EpfCheckStatus status;
  };
  // 64 MiB in 64 KiB blocks is 1024 full reads; one more read either gives 0 (pass) or the extra
  // byte (fail).
  const std::vector<Case> cases = {{"exactly the limit", kLimit, EpfCheckStatus::passed},
                                   {"one byte more", kLimit + 1, EpfCheckStatus::failed}};
  for (const auto& c : cases) {
    std::string content(c.bytes, 'q');
    MemoryFileSystem files;
    files.add("C:\\grows.epf", {.content = content, .reported_size = 0});
    const std::string digest = hex_digest(sha256(content));
    EpfPreflightCheck check =
        check_epf_checksum(files, request_for("", "C:\\grows.epf", digest), kPassedEpfPath);
    EXPECT_EQ(check.status, c.status) << c.shows << ": " << check.message;
    // At most 1025 reads: the check stops once the count passes the limit and never reads the
    // whole input.
    EXPECT_LE(files.activity().read_sizes.size(), kLimit / 65536 + 1) << c.shows;
    EXPECT_EQ(files.activity().open_handles, 0u) << c.shows;
  }
}

// The path check saw a file; by the time of the open a named pipe had been renamed over it.
class PipeSwappedInAfterTheLookup final : public FileSystem {
 public:
  // Every path is reported as a plain file, whatever is really there.
  std::expected<PathMetadata, LookupFailure> metadata(std::string_view) override {
    return PathMetadata{.is_directory = false, .is_link = false, .is_file = true};
  }
  // Opening goes to the real file system, which finds the pipe.
  std::expected<std::unique_ptr<ReadableFile>, FileReadError> open_for_reading(
      std::string_view path) override {
    return machine_->open_for_reading(path);
  }

 private:
  std::unique_ptr<FileSystem> machine_ = make_local_file_system();
};

TEST(CheckEpfChecksum, APipeSwappedInAfterThePathCheckAnswersAtOnce) {
  TempTree tree;
  // No writer ever opens it, so an open that waited for one would never return.
  ASSERT_EQ(::mkfifo(tree.path("a.epf").c_str(), 0600), 0);
  PipeSwappedInAfterTheLookup files;
  const auto results = run_preflight_checks(
      request_for(R"(C:\1C\1cv8c.exe)", tree.unc("a.epf"), std::string(kEmptyDigest)), files);
  // All 8 checks run: index 5 is the .epf path check and index 6 its checksum.
  ASSERT_EQ(results.checks.size(), 8u);
  EXPECT_EQ(results.checks[5].status, EpfCheckStatus::passed) << results.checks[5].message;
  EXPECT_EQ(
      results.checks[6],
      (EpfPreflightCheck{EpfCheckCode::external_processing_checksum, EpfCheckStatus::failed,
                         "The .epf SHA-256 checksum could not be computed.", std::string(kPermissions)}));
}

// The working directory is the tree root, which holds relative folders and files named like drive
// paths; drive paths must still not be found on this host.
TEST(CheckFilePath, DrivePathsAreNotFoundEvenBesideAFolderNamedLikeTheDrive) {
  TempTree tree;
  tree.add_file("C:/x/a.epf", "x");
  tree.add_file(R"(C:\x\a.epf)", "x");
  tree.add_file(R"(\\?\C:\x\a.epf)", "x");
  tree.add_directory("C:/ib");
  // Makes the tree root the working directory for the rest of the test, so a relative "C:/x/a.epf"
  // would name a real file.
  testing::ScopedWorkingDirectory here(tree.root());
  auto files = make_local_file_system();

  const auto not_found = path_failure("The external processing file does not exist.");
  struct Case {
    const char* shows;
    std::string path;
  };
  const std::vector<Case> cases = {
      {"forward slashes", "C:/x/a.epf"},
      {"backslashes", R"(C:\x\a.epf)"},
      {"verbatim", R"(\\?\C:\x\a.epf)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(check_epf_path(*files, c.path).check, not_found) << c.shows;
    // The checksum's own open does not find the file either.
    EXPECT_EQ(check_epf_checksum(*files, request_for("", c.path, std::string(kEmptyDigest)), kPassedEpfPath)
                  .message,
              "The .epf SHA-256 checksum could not be computed.")
        << c.shows;
  }
  // A folder named "C:/ib" under the working directory does not make the file target exist.
  EXPECT_EQ(check_infobase_target(*files, {OneCInfobaseTarget::File{"C:/ib"}}).check.message,
            "The file infobase target does not exist.");
}

// No expected value (a warning) and a malformed one ("abc") are both settled before the file is
// opened.
TEST(CheckEpfChecksum, NeitherAWarningNorAMalformedValueOpensTheFile) {
  for (std::optional<std::string> expected :
       {std::optional<std::string>{}, std::optional<std::string>{"abc"}}) {
    MemoryFileSystem files;
    files.add_file("C:\\a.epf", "x");
    check_epf_checksum(files, request_for("", "C:\\a.epf", expected), kPassedEpfPath);
    EXPECT_EQ(files.activity().opens, 0u);
  }
}

}  // namespace
}  // namespace velmorant
