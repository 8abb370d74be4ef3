// scripts/run opens a window: without a display it must say so, and how to get one, before it installs or
// builds anything (a build takes minutes and would end in "cannot open the display").

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "testing/invoke_process.hpp"
#include "testing/temp_tree.hpp"

namespace velmorant {
namespace {

const std::filesystem::path kSourceDir = std::filesystem::path(VELMORANT_TESTS_DIR).parent_path();

// A display number that nothing serves here.
std::string unserved_display() {
  int number = 900;
  while (std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(number))) ++number;
  return ":" + std::to_string(number);
}

TEST(RunScript, WithoutADisplayItSaysHowToGetOneBeforeInstallingOrBuilding) {
  // Stand-ins for what installing and building would run first: reaching one is the fault.
  testing::TempTree tools;
  for (const char* tool : {"cmake", "apt-get", "dpkg-query", "sudo"}) {
    tools.add_file(tool, std::string("#!/bin/sh\necho \"reached ") + tool + "\" >&2\nexit 97\n");
    std::filesystem::permissions(tools.path(tool), std::filesystem::perms::owner_all);
  }
  const char* path = std::getenv("PATH");
  const std::string search_path = tools.root().string() + ":" + (path ? path : "/usr/bin:/bin");
  struct Case {
    const char* shows;
    std::string display;  // "\x01unset" leaves DISPLAY out
    std::string reason;
  };
  const std::string display = unserved_display();
  const std::vector<Case> cases = {
      {"no DISPLAY", "\x01unset", "DISPLAY is not set"},
      {"a display nothing serves", display,
       "DISPLAY=" + display + ", but no X server listens on /tmp/.X11-unix/X"},
      {"a DISPLAY that names no display", "nowhere", "DISPLAY=nowhere names no display"},
  };
  for (const Case& c : cases) {
    auto run = testing::run_program({"/bin/bash", (kSourceDir / "scripts/run").string()},
                                    {{"DISPLAY", c.display}, {"PATH", search_path}}, {});
    EXPECT_EQ(run.exit_status, 1) << c.shows << ": " << run.standard_error;
    EXPECT_NE(run.standard_error.find(c.reason), std::string::npos) << c.shows << ": " << run.standard_error;
    EXPECT_NE(run.standard_error.find("xvfb-run -a scripts/run"), std::string::npos) << c.shows;
    EXPECT_EQ(run.standard_error.find("reached"), std::string::npos) << c.shows << ": " << run.standard_error;
  }
}

}  // namespace
}  // namespace velmorant
