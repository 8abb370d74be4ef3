#pragma once

// The kernel's own account of the machine's TCP sockets (Linux socket diagnostics, what `ss` reads): each
// socket's owner, state and addresses, and whether an IPv6 listener takes IPv4 at all. Asked by port and
// filtered in the kernel, so only that port's sockets come back; to find the port's connections the kernel
// still walks its table of every connection on the machine (listeners alone it finds without).

#include <array>
#include <cstdint>
#include <expected>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

namespace velmorant {

using Ipv6Address = std::array<std::uint8_t, 16>;

// The kernel's numbering.
enum class TcpState : std::uint8_t {
  established = 1,
  syn_sent,
  syn_received,
  fin_wait1,
  fin_wait2,
  time_wait,
  close,
  close_wait,
  last_ack,
  listen,
  closing,
  new_syn_received,
};

// An IPv4 address is held as its IPv4-mapped IPv6 form (::ffff:a.b.c.d), as an IPv6 socket sees it.
struct TcpEndpoint {
  Ipv6Address address{};
  std::uint16_t port = 0;
  bool operator==(const TcpEndpoint&) const = default;
};

struct TcpSocket {
  bool ipv6 = false;    // the socket's own family
  bool v6only = false;  // an IPv6 listener that takes no IPv4 connections
  TcpState state = TcpState::close;
  // A TIME_WAIT entry or a handshake not yet done has no owner of its own: the kernel reports 0 for it.
  std::uint32_t uid = 0;
  TcpEndpoint local;
  TcpEndpoint remote;
};

// One netlink socket of socket diagnostics. Each question is one request answered before the next; a
// question that takes more than a second, or finds more sockets than a question may hold, fails.
class SocketDiagnostics {
 public:
  static constexpr std::size_t kMaxSockets = 1024;

  static std::expected<SocketDiagnostics, std::string> open();
  SocketDiagnostics(SocketDiagnostics&& other) noexcept;
  SocketDiagnostics& operator=(SocketDiagnostics&&) = delete;
  ~SocketDiagnostics();

  // The sockets of both families whose local port is `port` and whose state is one of `states`.
  std::expected<std::vector<TcpSocket>, std::string> on_port(std::uint16_t port,
                                                             std::initializer_list<TcpState> states);
  // The socket whose local end is `local` and whose remote end is `remote`, if there is one.
  std::expected<std::optional<TcpSocket>, std::string> connection(const TcpEndpoint& local,
                                                                  const TcpEndpoint& remote);

 private:
  explicit SocketDiagnostics(int fd) : fd_(fd) {}

  int fd_ = -1;
  std::uint32_t sequence_ = 0;
};

Ipv6Address ipv4_mapped(const std::array<std::uint8_t, 4>& address);

}  // namespace velmorant
