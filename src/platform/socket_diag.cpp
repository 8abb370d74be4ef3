#include "platform/socket_diag.hpp"

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <utility>

namespace velmorant {
namespace {

// A dump message is at most 32 KiB (less the kernel's overhead); a longer one comes truncated.
constexpr std::size_t kReceiveBuffer = 32768;

// Keeps only the sockets whose local port is `port`: port >= P, then port <= P. A failed test jumps past
// the end, which rejects the socket; each comparison's port sits in the operation after it.
struct PortFilter {
  nlattr header;
  inet_diag_bc_op at_least;
  inet_diag_bc_op at_least_port;
  inet_diag_bc_op at_most;
  inet_diag_bc_op at_most_port;
};

// A dump carries the port filter; a lookup of one socket is the request alone.
struct Request {
  nlmsghdr header;
  inet_diag_req_v2 request;
  PortFilter filter;
};
constexpr std::size_t kLookupSize = offsetof(Request, filter);

Request diag_request(int family, std::uint16_t flags, std::uint32_t sequence, std::uint32_t states,
                     std::size_t size) {
  Request message{};
  message.header.nlmsg_len = static_cast<std::uint32_t>(size);
  message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  message.header.nlmsg_flags = static_cast<std::uint16_t>(NLM_F_REQUEST | flags);
  message.header.nlmsg_seq = sequence;
  message.request.sdiag_family = static_cast<std::uint8_t>(family);
  message.request.sdiag_protocol = IPPROTO_TCP;
  message.request.idiag_states = states;
  message.request.id.idiag_cookie[0] = message.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
  return message;
}

PortFilter port_filter(std::uint16_t port) {
  constexpr auto kOps = static_cast<std::uint16_t>(sizeof(PortFilter) - sizeof(nlattr));
  constexpr auto kOp = static_cast<std::uint8_t>(sizeof(inet_diag_bc_op));
  PortFilter filter{};
  filter.header.nla_len = sizeof(PortFilter);
  filter.header.nla_type = INET_DIAG_REQ_BYTECODE;
  filter.at_least = {INET_DIAG_BC_S_GE, 2 * kOp, static_cast<std::uint16_t>(kOps + 4)};
  filter.at_least_port.no = port;
  filter.at_most = {INET_DIAG_BC_S_LE, 2 * kOp, static_cast<std::uint16_t>(kOps - 2 * kOp + 4)};
  filter.at_most_port.no = port;
  return filter;
}

std::uint32_t state_mask(std::initializer_list<TcpState> states) {
  std::uint32_t mask = 0;
  for (TcpState state : states) mask |= 1U << static_cast<unsigned>(state);
  return mask;
}

std::string failure(const char* what, int error) {
  return std::string("socket diagnostics: ") + what + ": " + std::strerror(error);
}

void put_endpoint(const TcpEndpoint& endpoint, int family, __be32 (&address)[4], __be16& port) {
  if (family == AF_INET) {
    std::memcpy(address, endpoint.address.data() + 12, 4);
  } else {
    std::memcpy(address, endpoint.address.data(), 16);
  }
  port = htons(endpoint.port);
}

TcpEndpoint endpoint(std::uint8_t family, const __be32 (&address)[4], __be16 port) {
  TcpEndpoint result;
  if (family == AF_INET) {
    std::array<std::uint8_t, 4> v4;
    std::memcpy(v4.data(), address, 4);
    result.address = ipv4_mapped(v4);
  } else {
    std::memcpy(result.address.data(), address, 16);
  }
  result.port = ntohs(port);
  return result;
}

// Whether a whole message starts at `header` within the `left` bytes that remain of an answer (the
// kernel's NLMSG_OK, without its mix of signed and unsigned lengths).
bool message_within(const nlmsghdr* header, std::size_t left) {
  return left >= sizeof(nlmsghdr) && header->nlmsg_len >= sizeof(nlmsghdr) && header->nlmsg_len <= left;
}

// The message after `header`, `left` counted down past it (never below nothing).
const nlmsghdr* next_message(const nlmsghdr* header, std::size_t& left) {
  const std::size_t step = std::min<std::size_t>(NLMSG_ALIGN(header->nlmsg_len), left);
  left -= step;
  return reinterpret_cast<const nlmsghdr*>(reinterpret_cast<const char*>(header) + step);
}

bool is_mapped(const Ipv6Address& address) {
  return std::all_of(address.begin(), address.begin() + 10, [](std::uint8_t b) { return b == 0; }) &&
         address[10] == 0xFF && address[11] == 0xFF;
}

// One socket of a SOCK_DIAG_BY_FAMILY answer: the fixed record, then attributes.
std::optional<TcpSocket> read_socket(const nlmsghdr& header) {
  if (header.nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg))) return std::nullopt;
  inet_diag_msg message;
  std::memcpy(&message, NLMSG_DATA(&header), sizeof message);
  if (message.idiag_family != AF_INET && message.idiag_family != AF_INET6) return std::nullopt;
  TcpSocket socket;
  socket.ipv6 = message.idiag_family == AF_INET6;
  socket.state = static_cast<TcpState>(message.idiag_state);
  socket.uid = message.idiag_uid;
  socket.local = endpoint(message.idiag_family, message.id.idiag_src, message.id.idiag_sport);
  socket.remote = endpoint(message.idiag_family, message.id.idiag_dst, message.id.idiag_dport);
  const auto* bytes = static_cast<const unsigned char*>(NLMSG_DATA(&header));
  std::size_t offset = NLMSG_ALIGN(sizeof(inet_diag_msg));
  const std::size_t end = header.nlmsg_len - NLMSG_HDRLEN;
  while (offset + NLA_HDRLEN <= end) {
    nlattr attribute;
    std::memcpy(&attribute, bytes + offset, sizeof attribute);
    if (attribute.nla_len < NLA_HDRLEN || offset + attribute.nla_len > end) return std::nullopt;
    if ((attribute.nla_type & NLA_TYPE_MASK) == INET_DIAG_SKV6ONLY && attribute.nla_len > NLA_HDRLEN)
      socket.v6only = bytes[offset + NLA_HDRLEN] != 0;
    offset += NLA_ALIGN(attribute.nla_len);
  }
  return socket;
}

}  // namespace

Ipv6Address ipv4_mapped(const std::array<std::uint8_t, 4>& address) {
  Ipv6Address result{};
  result[10] = result[11] = 0xFF;
  std::copy(address.begin(), address.end(), result.begin() + 12);
  return result;
}

std::expected<SocketDiagnostics, std::string> SocketDiagnostics::open() {
  int fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
  if (fd < 0) return std::unexpected(failure("cannot open", errno));
  SocketDiagnostics diagnostics(fd);
  // The questions are asked on the window's thread: the kernel answers at once or not at all.
  const timeval bound{1, 0};
  if (setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound) != 0 ||
      setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &bound, sizeof bound) != 0)
    return std::unexpected(failure("cannot set a time limit", errno));
  return diagnostics;
}

SocketDiagnostics::SocketDiagnostics(SocketDiagnostics&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), sequence_(other.sequence_) {}

SocketDiagnostics::~SocketDiagnostics() {
  if (fd_ >= 0) ::close(fd_);
}

namespace {

// A list of sockets ends with NLMSG_DONE; a lookup of one (asked with an acknowledgement) with
// NLMSG_ERROR, ENOENT when there is no such socket.
enum class Answer { list, one };

// Sends one request and reads its answer up to its end. Only the kernel's messages of this request are
// taken.
std::expected<void, std::string> exchange(int fd, const Request& request, Answer answer,
                                          std::vector<TcpSocket>& found) {
  const std::size_t size = request.header.nlmsg_len;
  const std::uint32_t sequence = request.header.nlmsg_seq;
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  ssize_t sent;
  do {
    sent = ::sendto(fd, &request, size, 0, reinterpret_cast<const sockaddr*>(&kernel), sizeof kernel);
  } while (sent < 0 && errno == EINTR);
  if (sent != static_cast<ssize_t>(size))
    return std::unexpected(failure("cannot ask", sent < 0 ? errno : EIO));
  alignas(nlmsghdr) unsigned char buffer[kReceiveBuffer];
  // Every account may send to this socket too: what it sends is passed over, but it cannot keep the
  // reading going, since the kernel's whole answer fits in fewer messages than it holds sockets.
  for (std::size_t received = 0;; ++received) {
    if (received > SocketDiagnostics::kMaxSockets + 1)
      return std::unexpected(failure("too many messages", EMSGSIZE));
    sockaddr_nl from{};
    iovec part{buffer, sizeof buffer};
    msghdr message{};
    message.msg_name = &from;
    message.msg_namelen = sizeof from;
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    ssize_t length = ::recvmsg(fd, &message, 0);
    if (length < 0 && errno == EINTR) continue;
    if (length < 0) return std::unexpected(failure("no answer", errno));
    if (message.msg_flags & MSG_TRUNC) return std::unexpected(failure("an answer came cut short", EMSGSIZE));
    if (message.msg_namelen != sizeof from || from.nl_pid != 0) continue;  // not the kernel's
    auto left = static_cast<std::size_t>(length);
    for (auto* header = reinterpret_cast<const nlmsghdr*>(buffer); message_within(header, left);
         header = next_message(header, left)) {
      if (header->nlmsg_seq != sequence) continue;
      if (header->nlmsg_type == NLMSG_DONE) {
        int error = 0;
        if (header->nlmsg_len >= NLMSG_LENGTH(sizeof error))
          std::memcpy(&error, NLMSG_DATA(header), sizeof error);
        if (error < 0) return std::unexpected(failure("the list failed", -error));
        return {};
      }
      if (header->nlmsg_type == NLMSG_ERROR) {
        if (header->nlmsg_len < NLMSG_LENGTH(sizeof(nlmsgerr)))
          return std::unexpected(failure("an unreadable answer", EBADMSG));
        nlmsgerr error;
        std::memcpy(&error, NLMSG_DATA(header), sizeof error);
        if (error.error == 0 || (answer == Answer::one && error.error == -ENOENT)) return {};
        return std::unexpected(failure("refused", -error.error));
      }
      if (header->nlmsg_type != SOCK_DIAG_BY_FAMILY) continue;
      auto socket = read_socket(*header);
      if (!socket) return std::unexpected(failure("an unreadable socket record", EBADMSG));
      if (found.size() >= SocketDiagnostics::kMaxSockets)
        return std::unexpected("socket diagnostics: more than " +
                               std::to_string(SocketDiagnostics::kMaxSockets) + " sockets to look at");
      found.push_back(*socket);
    }
    if (left != 0) return std::unexpected(failure("an unreadable answer", EBADMSG));
  }
}

}  // namespace

std::expected<std::vector<TcpSocket>, std::string> SocketDiagnostics::on_port(
    std::uint16_t port, std::initializer_list<TcpState> states) {
  std::vector<TcpSocket> found;
  for (int family : {AF_INET, AF_INET6}) {
    Request dump = diag_request(family, NLM_F_DUMP, ++sequence_, state_mask(states), sizeof(Request));
    dump.request.id.idiag_sport = htons(port);
    dump.filter = port_filter(port);
    auto asked = exchange(fd_, dump, Answer::list, found);
    if (!asked) return std::unexpected(asked.error());
  }
  // The kernel's filter already did this; what it let through is checked again all the same.
  std::erase_if(found, [port](const TcpSocket& socket) { return socket.local.port != port; });
  return found;
}

std::expected<std::optional<TcpSocket>, std::string> SocketDiagnostics::connection(
    const TcpEndpoint& local, const TcpEndpoint& remote) {
  // A connection between IPv4 addresses is found through IPv4 whichever family its socket has.
  const int family = is_mapped(local.address) && is_mapped(remote.address) ? AF_INET : AF_INET6;
  Request lookup = diag_request(family, NLM_F_ACK, ++sequence_, ~0U, kLookupSize);
  put_endpoint(local, family, lookup.request.id.idiag_src, lookup.request.id.idiag_sport);
  put_endpoint(remote, family, lookup.request.id.idiag_dst, lookup.request.id.idiag_dport);
  std::vector<TcpSocket> found;
  auto asked = exchange(fd_, lookup, Answer::one, found);
  if (!asked) return std::unexpected(asked.error());
  // With no such connection the kernel may answer a listener that would take it instead.
  for (const TcpSocket& socket : found) {
    if (socket.local == local && socket.remote == remote) return socket;
  }
  return std::nullopt;
}

}  // namespace velmorant
