/*
 * Tests three Windows path helpers on strings alone, with no file system involved. The helpers
 * decide whether a path is absolute, take its final component, and take the extension of a file
 * name. Each test walks a table of cases, and a failure prints the case description together with
 * the input.
 */
#include "integrations/epf_runner/windows_path.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmorant {
namespace {

TEST(WindowsPath, AbsoluteByTheWindowsRules) {
  struct Case {
    const char* shows;
    std::string path;
    bool absolute;
  };
  const std::vector<Case> cases = {
      {.shows = "drive, colon, backslash", .path = R"(C:\1C\bin\1cv8c.exe)", .absolute = true},
      {.shows = "drive, colon, forward slash", .path = "d:/tools/a.epf", .absolute = true},
      {.shows = "drive root alone", .path = R"(Z:\)", .absolute = true},
      {.shows = "drive-relative: no separator after the colon", .path = R"(C:1cv8c.exe)", .absolute = false},
      {.shows = "bare drive", .path = "C:", .absolute = false},
      {.shows = "a digit is no drive letter", .path = R"(1:\x.epf)", .absolute = false},
      {.shows = "a non-ASCII byte is no drive letter", .path = "\xC3\x84:\\x.epf", .absolute = false},
      {.shows = "single leading separator", .path = R"(\Program Files\1cv8c.exe)", .absolute = false},
      {.shows = "single leading slash (a POSIX absolute path)", .path = "/tmp/a.epf", .absolute = false},
      {.shows = "relative name", .path = "1cv8c.exe", .absolute = false},
      {.shows = "blanks are not empty, but relative", .path = "   ", .absolute = false},
      {.shows = "blank before the drive", .path = R"( C:\x.epf)", .absolute = false},
      {.shows = "UNC server and share", .path = R"(\\srv\share\a.epf)", .absolute = true},
      {.shows = "UNC with forward slashes", .path = "//tmp/case/1cv8c.exe", .absolute = true},
      {.shows = "UNC with mixed separators", .path = R"(\/srv/share)", .absolute = true},
      {.shows = "UNC share without a trailing separator", .path = R"(\\srv\share)", .absolute = true},
      {.shows = "UNC server without a share", .path = R"(\\srv)", .absolute = false},
      {.shows = "UNC server with an empty share", .path = R"(\\srv\)", .absolute = false},
      {.shows = "UNC with an empty server", .path = R"(\\\share\a.epf)", .absolute = false},
      {.shows = "two separators alone", .path = R"(\\)", .absolute = false},
      {.shows = "verbatim drive", .path = R"(\\?\C:\1C\1cv8.exe)", .absolute = true},
      {.shows = "verbatim UNC", .path = R"(\\?\UNC\srv\share\a.epf)", .absolute = true},
      {.shows = "verbatim namespace root alone", .path = R"(\\?\)", .absolute = true},
      {.shows = "device namespace", .path = R"(\\.\C:\a.epf)", .absolute = true},
      {.shows = "device namespace with slashes", .path = "//./pipe/x", .absolute = true},
      {.shows = "question mark namespace with slashes", .path = "//?/C:/a.epf", .absolute = true},
      {.shows = "dot server without a namespace separator", .path = R"(\\.)", .absolute = false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_absolute_windows_path(c.path), c.absolute) << c.shows << ": " << c.path;
  }
}

TEST(WindowsPath, FinalComponentSkipsTrailingSeparatorsAndDots) {
  struct Case {
    const char* shows;
    std::string path;
    std::optional<std::string> name;
  };
  const std::vector<Case> cases = {
      {"plain file", R"(C:\1C\bin\1cv8c.exe)", "1cv8c.exe"},
      {"forward slashes", "C:/1C/bin/1CV8C.EXE", "1CV8C.EXE"},
      {"trailing separator", R"(C:\dir\a.epf\)", "a.epf"},
      {"trailing dot component", R"(C:\dir\a.epf\.)", "a.epf"},
      {"doubled separators", R"(C:\\dir\\\a.epf)", "a.epf"},
      {"parent at the end", R"(C:\dir\..)", std::nullopt},
      {"parent in the middle", R"(C:\dir\..\b.epf)", "b.epf"},
      {"drive root", R"(C:\)", std::nullopt},
      {"UNC share is prefix, not a name", R"(\\srv\share)", std::nullopt},
      {"UNC file", "//tmp/case/x.epf", "x.epf"},
      {"verbatim splits only on backslash", R"(\\?\C:\dir\a/b.epf)", "a/b.epf"},
      {"verbatim keeps a trailing dot as its own component", R"(\\?\C:\dir\.)", std::nullopt},
      {"verbatim UNC file", R"(\\?\UNC\srv\share\z.epf)", "z.epf"},
      {"device namespace file", R"(\\.\C:\d\q.epf)", "q.epf"},
  };
  for (const auto& c : cases) {
    auto name = final_path_component(c.path);
    // The result is copied into an optional<string> so it can be compared with the expected value,
    // and an empty result matches nullopt.
    EXPECT_EQ(name ? std::optional<std::string>(*name) : std::nullopt, c.name) << c.shows << ": " << c.path;
  }
}

TEST(WindowsPath, ExtensionIsTheTextAfterTheLastDot) {
  struct Case {
    const char* shows;
    std::string name;
    std::optional<std::string> extension;
  };
  // The extension is the text after the last dot, and it is empty when the dot ends the name. A
  // name whose only dots lead it, such as ".epf" or "..", has no extension, while "..epf" still
  // gives "epf". Letter case is kept.
  const std::vector<Case> cases = {
      {"ordinary", "report.epf", "epf"},     {"upper case kept", "REPORT.EPF", "EPF"},
      {"last dot wins", "a.tar.epf", "epf"}, {"leading dot only: no extension", ".epf", std::nullopt},
      {"no dot", "epf", std::nullopt},       {"trailing dot: empty extension", "a.", ""},
      {"two leading dots", "..epf", "epf"},  {"parent", "..", std::nullopt},
  };
  for (const auto& c : cases) {
    auto extension = file_name_extension(c.name);
    EXPECT_EQ(extension ? std::optional<std::string>(*extension) : std::nullopt, c.extension) << c.shows;
  }
}

}  // namespace
}  // namespace velmorant
