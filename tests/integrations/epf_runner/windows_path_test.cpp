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
      {"drive, colon, backslash", R"(C:\1C\bin\1cv8c.exe)", true},
      {"drive, colon, forward slash", "d:/tools/a.epf", true},
      {"drive root alone", R"(Z:\)", true},
      {"drive-relative: no separator after the colon", R"(C:1cv8c.exe)", false},
      {"bare drive", "C:", false},
      {"a digit is no drive letter", R"(1:\x.epf)", false},
      {"a non-ASCII byte is no drive letter", "\xC3\x84:\\x.epf", false},
      {"single leading separator", R"(\Program Files\1cv8c.exe)", false},
      {"single leading slash (a POSIX absolute path)", "/tmp/a.epf", false},
      {"relative name", "1cv8c.exe", false},
      {"blanks are not empty, but relative", "   ", false},
      {"blank before the drive", R"( C:\x.epf)", false},
      {"UNC server and share", R"(\\srv\share\a.epf)", true},
      {"UNC with forward slashes", "//tmp/case/1cv8c.exe", true},
      {"UNC with mixed separators", R"(\/srv/share)", true},
      {"UNC share without a trailing separator", R"(\\srv\share)", true},
      {"UNC server without a share", R"(\\srv)", false},
      {"UNC server with an empty share", R"(\\srv\)", false},
      {"UNC with an empty server", R"(\\\share\a.epf)", false},
      {"two separators alone", R"(\\)", false},
      {"verbatim drive", R"(\\?\C:\1C\1cv8.exe)", true},
      {"verbatim UNC", R"(\\?\UNC\srv\share\a.epf)", true},
      {"verbatim namespace root alone", R"(\\?\)", true},
      {"device namespace", R"(\\.\C:\a.epf)", true},
      {"device namespace with slashes", "//./pipe/x", true},
      {"question mark namespace with slashes", "//?/C:/a.epf", true},
      {"dot server without a namespace separator", R"(\\.)", false},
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
    EXPECT_EQ(name ? std::optional<std::string>(*name) : std::nullopt, c.name) << c.shows << ": " << c.path;
  }
}

TEST(WindowsPath, ExtensionIsTheTextAfterTheLastDot) {
  struct Case {
    const char* shows;
    std::string name;
    std::optional<std::string> extension;
  };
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
