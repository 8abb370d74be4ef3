#include "platform/port_holders.hpp"

#include <unistd.h>

#include <algorithm>
#include <new>

namespace velmorant {
namespace {

constexpr std::uint32_t kRoot = 0;
// Connections of other accounts whose client is looked up in one judgement; more is not told.
constexpr std::size_t kMaxLookups = 64;

bool trusted(std::uint32_t uid, std::uint32_t user) {
  return uid == user || uid == kRoot;
}

// The states in which a connection's local end can still send.
bool can_send(TcpState state) {
  return state == TcpState::established || state == TcpState::syn_received || state == TcpState::close_wait;
}

// Whether `socket` would take a new connection made to the IPv4 address `mapped` (in its mapped form, on
// the socket's own port): a listener on the address or on every address, an IPv6 one only when it also
// takes IPv4.
bool takes_connections_to(const TcpSocket& socket, const Ipv6Address& mapped) {
  if (socket.state != TcpState::listen) return false;
  if (socket.ipv6 && socket.v6only) return false;
  const Ipv6Address& local = socket.local.address;
  return local == mapped || local == ipv4_mapped(Ipv4Address{}) || (socket.ipv6 && local == Ipv6Address{});
}

bool connected_on(const TcpSocket& socket, const Ipv4Address& address) {
  return can_send(socket.state) && socket.local.address == ipv4_mapped(address);
}

// Whether `holder` is a connection on `address` that answers a client of `user`.
bool answers_client_of(const SocketHolder& holder, const Ipv4Address& address, std::uint32_t user) {
  return connected_on(holder.socket, address) && holder.client_uid == user;
}

}  // namespace

PortHolding judge_port_holding(const std::vector<SocketHolder>& holders, const Ipv4Address& address,
                               std::uint32_t user) {
  auto answers = [&](const SocketHolder& holder) {
    return takes_connections_to(holder.socket, ipv4_mapped(address)) ||
           answers_client_of(holder, address, user);
  };
  bool other = std::ranges::any_of(holders, [&](const SocketHolder& holder) {
    return !trusted(holder.socket.uid, user) && answers(holder);
  });
  if (other) return PortHolding::other_user;
  bool vouched = std::ranges::any_of(holders, [&](const SocketHolder& holder) {
    return trusted(holder.socket.uid, user) && takes_connections_to(holder.socket, ipv4_mapped(address));
  });
  return vouched ? PortHolding::own : PortHolding::free;
}

namespace {

// The owner of the client behind `connection`: the socket at its other end, when that is on this machine,
// can send, and is not the accepted end of a listener. An accepted socket is its listener's owner's, and
// a connect() never gets a port that a bound socket holds: only a listener of the same owner that takes
// the other end's address can have accepted it, whatever other accounts listen on that port.
std::expected<std::optional<std::uint32_t>, std::string> client_of(SocketDiagnostics& diagnostics,
                                                                   const TcpSocket& connection) {
  auto other_end = diagnostics.connection(connection.remote, connection.local);
  if (!other_end) return std::unexpected(other_end.error());
  if (!*other_end || !can_send((*other_end)->state)) return std::nullopt;
  const TcpSocket& end = **other_end;
  auto listeners = diagnostics.on_port(end.local.port, {TcpState::listen});
  if (!listeners) return std::unexpected(listeners.error());
  bool accepted = std::ranges::any_of(*listeners, [&end](const TcpSocket& listener) {
    return listener.uid == end.uid && takes_connections_to(listener, end.local.address);
  });
  if (accepted) return std::nullopt;
  return end.uid;
}

// The sockets of `port` the judgement needs, for `user`: listeners, and connections that can still send,
// with the client behind each looked up where it could change the answer (a connection of another
// account on the address).
std::expected<std::vector<SocketHolder>, std::string> port_holders(const Ipv4Address& address,
                                                                   std::uint16_t port, std::uint32_t user) {
  auto diagnostics = SocketDiagnostics::open();
  if (!diagnostics) return std::unexpected(diagnostics.error());
  // TIME_WAIT entries and pending handshakes carry no owner and answer nothing: they are not asked for.
  auto sockets = diagnostics->on_port(
      port, {TcpState::listen, TcpState::established, TcpState::syn_received, TcpState::close_wait});
  if (!sockets) return std::unexpected(sockets.error());
  std::vector<SocketHolder> holders;
  std::size_t lookups = 0;
  for (const TcpSocket& socket : *sockets) {
    SocketHolder holder{socket, std::nullopt};
    if (connected_on(socket, address) && !trusted(socket.uid, user)) {
      if (++lookups > kMaxLookups)
        return std::unexpected("more than " + std::to_string(kMaxLookups) +
                               " connections of other accounts on port " + std::to_string(port));
      auto client = client_of(*diagnostics, socket);
      if (!client) return std::unexpected(client.error());
      holder.client_uid = *client;
    }
    holders.push_back(holder);
  }
  return holders;
}

}  // namespace

std::expected<PortHolding, std::string> ipv4_port_holding(Ipv4Address address, std::uint16_t port) {
  const std::uint32_t user = ::geteuid();
  try {
    auto holders = port_holders(address, port, user);
    if (!holders) return std::unexpected(holders.error());
    return judge_port_holding(*holders, address, user);
  } catch (const std::bad_alloc&) {
    return std::unexpected("no memory to tell who holds the port");
  }
}

}  // namespace velmorant
