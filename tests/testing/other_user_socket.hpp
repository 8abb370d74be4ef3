#pragma once

// One TCP socket of another local account (uid and gid 65534, "nobody"), held by a child process until
// stop(): what a program of another user on the same machine could leave on a port.

#include <array>
#include <chrono>
#include <cstdint>
#include <string>

#include "testing/other_account.hpp"

namespace velmorant::testing {

enum class OtherSocketKind {
  listener,       // listens on its address
  served_client,  // listens, accepts one connection, then stops listening and keeps the connection
  outgoing,       // a connection from its own address to 127.0.0.1:`connect_port`
};

struct OtherSocketPlan {
  OtherSocketKind kind = OtherSocketKind::listener;
  bool ipv6 = false;    // on :: (IPv6), else on `ipv4_address`
  bool v6only = false;  // IPV6_V6ONLY, for an IPv6 socket
  int port = 0;         // its local port; 0: a free one
  int connect_port = 0;
  std::array<std::uint8_t, 4> ipv4_address{127, 0, 0, 1};
};

class OtherUserSocket {
 public:
  // Once per socket; answers when the socket is in place (for served_client: listening). Changing user
  // needs root; why_not() says why it did not start.
  bool start(const OtherSocketPlan& plan);
  // For served_client: whether it accepted its connection and stopped listening within the bound.
  bool wait_served(std::chrono::milliseconds bound);
  int port() const { return port_; }
  const std::string& why_not() const { return why_not_; }
  void stop();

 private:
  OtherAccountChild child_;
  int port_ = -1;
  std::string why_not_;
};

}  // namespace velmorant::testing
