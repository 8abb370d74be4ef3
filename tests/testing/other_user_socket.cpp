/*
 * Holds one TCP socket inside a child process started through `child_`, which runs `hold_socket`.
 * The child binds the planned address, then either connects or listens, and reports the bound port
 * through `report_fd`. For `served_client` it reports a second time once it has accepted one
 * connection. `start` keeps the first reported port in `port_`, or a reason in `why_not_`;
 * `wait_served` waits for the second report, and `stop` ends the child and resets `port_`.
 */
#include "testing/other_user_socket.hpp"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace velmorant::testing {
namespace {

// The job: only system calls, in the child of a process that may run threads.
[[noreturn]] void hold_socket(int report_fd, const OtherSocketPlan& plan) {
  int fd = socket(plan.ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM, 0);
  if (fd < 0) fail_at(report_fd, AccountStep::socket);
  int on = 1;
  // SO_REUSEADDR lets the bind take a port that still has old connections in TIME_WAIT, so the
  // same fixed port can be held again soon after.
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_storage storage{};
  socklen_t length;
  if (plan.ipv6) {
    int v6only = plan.v6only ? 1 : 0;
    // The option is set either way, so the plan, not the system default, decides whether the ::
    // socket also takes IPv4.
    setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &v6only, sizeof v6only);
    auto* address = reinterpret_cast<sockaddr_in6*>(&storage);
    address->sin6_family = AF_INET6;
    address->sin6_port = htons(static_cast<std::uint16_t>(plan.port));
    address->sin6_addr = in6addr_any;
    length = sizeof *address;
  } else {
    auto* address = reinterpret_cast<sockaddr_in*>(&storage);
    address->sin_family = AF_INET;
    address->sin_port = htons(static_cast<std::uint16_t>(plan.port));
    // The four bytes are already in network order: {127, 0, 0, 1} becomes 127.0.0.1.
    std::memcpy(&address->sin_addr, plan.ipv4_address.data(), plan.ipv4_address.size());
    length = sizeof *address;
  }
  if (bind(fd, reinterpret_cast<const sockaddr*>(&storage), length) != 0)
    fail_at(report_fd, AccountStep::bind);
  // With `plan.port` 0 the kernel picks a free port at bind; reading the address back gives the
  // port actually held, which is what gets reported.
  getsockname(fd, reinterpret_cast<sockaddr*>(&storage), &length);
  const int port = ntohs(plan.ipv6 ? reinterpret_cast<sockaddr_in6*>(&storage)->sin6_port
                                   : reinterpret_cast<sockaddr_in*>(&storage)->sin_port);
  if (plan.kind == OtherSocketKind::outgoing) {
    // The target is always IPv4, the loopback address at `connect_port`.
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(static_cast<std::uint16_t>(plan.connect_port));
    target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<const sockaddr*>(&target), sizeof target) != 0)
      fail_at(report_fd, AccountStep::connect);
  } else if (listen(fd, 4) != 0) {
    fail_at(report_fd, AccountStep::listen);
  }
  // This first report carries no failing step and the held port; `start` takes its port from it.
  send_report(report_fd, {AccountStep::none, 0, port});
  if (plan.kind == OtherSocketKind::served_client) {
    int served = accept(fd, nullptr, nullptr);
    if (served < 0) fail_at(report_fd, AccountStep::accept);
    // Closing the listener frees the listening state while the accepted connection stays open in
    // this process.
    close(fd);
    send_report(report_fd, {AccountStep::none, 0, port});
  }
  // Sleeping until a signal keeps the process, and so its sockets, alive until `stop`.
  for (;;) pause();
}

}  // namespace

bool OtherUserSocket::start(const OtherSocketPlan& plan) {
  auto port = child_.start([&plan](int report_fd) { hold_socket(report_fd, plan); });
  if (!port) {
    why_not_ = why_not_text(port.error(), "the socket of another user was not reported");
    return false;
  }
  port_ = *port;
  return true;
}

bool OtherUserSocket::wait_served(std::chrono::milliseconds bound) {
  return child_.reported_again(bound);
}

void OtherUserSocket::stop() {
  child_.stop();
  // -1 is the value `port_` starts with, meaning no socket is held.
  port_ = -1;
}

}  // namespace velmorant::testing
