// The agent started where no display can be opened: it ends at once with the start-up failure status and
// says which display it tried and how to get one, rather than only that it could not.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/exit_status.hpp"
#include "testing/desktop_session.hpp"
#include "testing/temp_tree.hpp"

namespace velmorant {
namespace {

using namespace std::chrono_literals;

struct NoDisplayCase {
  const char* shows;
  std::map<std::string, std::string> display;  // what the environment says of the display
  std::string named;                           // how the message names it
};

TEST(AgentWithoutADisplay, SaysWhichDisplayItCouldNotOpenAndHowToGetOne) {
  const std::vector<NoDisplayCase> cases = {
      {"no DISPLAY at all", {}, "cannot open a display (DISPLAY is not set)"},
      {"a display nobody serves", {{"DISPLAY", ":73"}}, "cannot open the display :73"},
  };
  for (const NoDisplayCase& c : cases) {
    SCOPED_TRACE(c.shows);
    testing::TempTree tree;
    std::map<std::string, std::string> env = c.display;
    env["HOME"] = tree.root().string();
    env["XDG_DATA_HOME"] = tree.file("data");
    env["PATH"] = "/usr/bin:/bin";
    // A sanitised build keeps its options; what GTK left allocated at a failed start is no finding here.
    const char* asan = std::getenv("ASAN_OPTIONS");
    env["ASAN_OPTIONS"] = std::string(asan ? asan : "") + ":detect_leaks=0";
    if (const char* ubsan = std::getenv("UBSAN_OPTIONS")) env["UBSAN_OPTIONS"] = ubsan;
    const std::filesystem::path log = tree.path("agent.log");
    testing::ChildProcess agent;
    ASSERT_TRUE(agent.start({VELMORANT_AGENT_PATH}, env, log));
    std::optional<int> status = agent.wait_exit(60s);
    ASSERT_TRUE(status) << "the agent did not end";
    EXPECT_EQ(*status, kExitFatal);
    const std::string said = testing::read_text(log);
    EXPECT_NE(said.find(c.named), std::string::npos) << said;
    EXPECT_NE(said.find("xvfb-run -a"), std::string::npos) << said;
  }
}

}  // namespace
}  // namespace velmorant
