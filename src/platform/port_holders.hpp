#pragma once

// Who can answer on a loopback address: the window trusts a page of its development address only when
// nobody but this user (or the administrator) can have served it. On Linux the facts come from the
// kernel's socket diagnostics, asked about the one port.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "platform/socket_diag.hpp"

namespace velmorant {

using Ipv4Address = std::array<std::uint8_t, 4>;

enum class PortHolding {
  free,        // no listener of this user or the administrator takes the address: nothing vouches
  own,         // one of theirs does, and no socket of another account can answer on it
  other_user,  // a socket of another account can answer on it
};

// A socket of the port as the judgement sees it.
struct SocketHolder {
  TcpSocket socket;
  // For a connection: the owner of the socket on this machine that opened it (a client, not the accepted
  // end of a listener), when it was looked up.
  std::optional<std::uint32_t> client_uid;
};

// Who holds `address` among `holders` (sockets of its port), for `user`. A connection never vouches: the
// program behind it may have stopped listening and another account taken the address since. Only a
// listener of the user or root that takes the address does, and only while no socket of another account
// can answer on it (a listener taking it, or a connection answering one of the user's clients).
PortHolding judge_port_holding(const std::vector<SocketHolder>& holders, const Ipv4Address& address,
                               std::uint32_t user);

// Who holds `address`:`port` for this process's user. An error when the kernel cannot tell: then nobody
// can be trusted there.
std::expected<PortHolding, std::string> ipv4_port_holding(Ipv4Address address, std::uint16_t port);

}  // namespace velmorant
