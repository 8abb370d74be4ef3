#include "testing/desktop_session.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include "testing/temp_tree.hpp"

namespace velmorant {
namespace {

using namespace std::chrono_literals;
using testing::read_text;

// Asked for the accessibility bus, as the toolkit and the web view ask, a desktop's bus would start one that
// runs on after the window; the window session's bus starts nothing, and once it ends nothing of it runs.
TEST(SessionBus, StartsNoServiceOnRequestAndEndsWithAllOfItsSession) {
  if (access("/usr/bin/dbus-daemon", X_OK) != 0 || access("/usr/bin/dbus-send", X_OK) != 0)
    GTEST_SKIP() << "no dbus-daemon or dbus-send here";
  testing::TempTree tree;
  testing::SessionBus bus;
  ASSERT_TRUE(bus.start(tree.root(), tree.path("bus.log")));
  EXPECT_FALSE(testing::session_processes(tree.root()).empty()) << "the bus carries the session's mark";

  testing::ChildProcess client;
  ASSERT_TRUE(client.start({"/usr/bin/dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus",
                            "/org/a11y/bus", "org.a11y.Bus.GetAddress"},
                           testing::agent_environment(":0", tree.root(), 9), tree.path("client.log")));
  auto status = client.wait_exit(60s);
  ASSERT_TRUE(status.has_value()) << "the call got no answer";
  EXPECT_NE(*status, 0);
  const std::string said = read_text(tree.path("client.log"));
  EXPECT_NE(said.find("org.freedesktop.DBus.Error.ServiceUnknown"), std::string::npos) << said;

  bus.stop();
  std::vector<pid_t> left;
  EXPECT_TRUE(testing::wait_until(
      [&] {
        left = testing::session_processes(tree.root());
        return left.empty();
      },
      10s))
      << "processes of the session outlived it: " << testing::describe_processes(left);
}

}  // namespace
}  // namespace velmorant
