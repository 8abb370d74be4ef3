#pragma once

// Who can answer on a loopback address: the window trusts a page of its development address only when
// nobody but this user (or the administrator) can have served it. Each platform answers from its own table
// of sockets; Linux's is /proc/net/tcp and /proc/net/tcp6.

#include <array>
#include <bit>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace velmorant {

using Ipv4Address = std::array<std::uint8_t, 4>;

enum class PortHolding {
  free,        // no socket listens there or serves a connection made to it
  own,         // every such socket is this user's or the administrator's
  other_user,  // at least one belongs to another account
};

// Who holds `address`:`port`: every socket that listens on it (on the address itself or on every address,
// IPv6 ones that may take IPv4 included) and every socket already serving a connection made to it, which
// a client may still send its next request on. An error when the table cannot be read: then nobody can be
// trusted there.
std::expected<PortHolding, std::string> ipv4_port_holding(Ipv4Address address, std::uint16_t port);

// One of Linux's tables as read from /proc/net/tcp or /proc/net/tcp6: the owners (uids) of the sockets
// that hold `address`:`port`. The kernel writes each address as 32-bit words in the host's byte order.
enum class TcpTableFamily { ipv4, ipv6 };
std::expected<std::vector<std::uint32_t>, std::string> tcp_table_holders(
    std::string_view table, TcpTableFamily family, Ipv4Address address, std::uint16_t port,
    std::endian order = std::endian::native);

}  // namespace velmorant
