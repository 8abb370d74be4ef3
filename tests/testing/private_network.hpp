#pragma once

#include <string>

namespace velmorant::testing {

// Moves the calling thread, and every thread and process it starts from then on, into a network namespace
// of its own with its loopback up, so that a fixed port (the window's 127.0.0.1:1420) is not shared with
// another run on the machine. Call it before the test starts any thread. Where the machine does not allow
// it (not root, or a container without the right) nothing changes and the shared loopback serves.
struct PrivateNetwork {
  bool entered = false;
  std::string why_not;  // when not entered: the failing step and its error
};

PrivateNetwork enter_private_network();

}  // namespace velmorant::testing
