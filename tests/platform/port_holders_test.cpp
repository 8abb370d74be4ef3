#include "platform/port_holders.hpp"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "testing/desktop_session.hpp"
#include "testing/other_user_socket.hpp"

namespace velmorant {

// gtest uses this overload to print a PortHolding in failure messages. It indexes kNames by the
// enumerator's value, so it assumes free, own and other_user are 0, 1 and 2.
void PrintTo(PortHolding holding, std::ostream* out) {
  constexpr const char* kNames[] = {"free", "own", "other_user"};
  *out << kNames[static_cast<int>(holding)];
}

namespace {

constexpr Ipv4Address kLoopback{127, 0, 0, 1};
constexpr std::uint16_t kPort = 1420;

constexpr std::uint32_t kUser = 1000;
constexpr std::uint32_t kOther = 1001;
constexpr std::uint32_t kRoot = 0;

const Ipv6Address kLoopbackV4 = ipv4_mapped(kLoopback);
const Ipv6Address kAnyV4 = ipv4_mapped({0, 0, 0, 0});
const Ipv6Address kAnyV6{};
const Ipv6Address kLoopbackV6{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};

enum class Family { v4, v6, v6only };

SocketHolder listener(std::uint32_t uid, const Ipv6Address& local, Family family = Family::v4) {
  // The two flags are IPv6 socket and IPv6-only: v4 gives false/false, v6 gives true/false
  // (dual-stack, so it also takes IPv4), and v6only gives true/true. The remote endpoint stays
  // empty, as it is for a listener.
  TcpSocket socket{family != Family::v4, family == Family::v6only, TcpState::listen, uid, {local, kPort}, {}};
  return {socket, std::nullopt};
}

// A socket on 127.0.0.1:1420 connected to a client at 127.0.0.1:40000, whose owner is `client` when known.
SocketHolder connection(std::uint32_t uid, std::optional<std::uint32_t> client,
                        TcpState state = TcpState::established) {
  // The second SocketHolder member is the uid owning the client end, or nullopt when that end
  // belongs to no known local socket.
  TcpSocket socket{false, false, state, uid, {kLoopbackV4, kPort}, {kLoopbackV4, 40000}};
  return {socket, client};
}

struct JudgeCase {
  const char* shows;
  std::vector<SocketHolder> holders;
  PortHolding expected;
  // Defaults to the ordinary user; only the root case overrides it.
  std::uint32_t user = kUser;
};

TEST(PortHolders, OnlyTheUsersOrRootsListenerVouchesAndAnySocketOfAnotherAccountThatAnswersWins) {
  const std::vector<JudgeCase> cases = {
      {"nobody on the port", {}, PortHolding::free},
      {"our listener on 127.0.0.1", {listener(kUser, kLoopbackV4)}, PortHolding::own},
      {"our listener on every IPv4 address", {listener(kUser, kAnyV4)}, PortHolding::own},
      {"root's listener, for a user who is not root", {listener(kRoot, kLoopbackV4)}, PortHolding::own},
      {"another account's listener", {listener(kOther, kLoopbackV4)}, PortHolding::other_user},
      {"another account's listener beside ours",
       {listener(kUser, kLoopbackV4), listener(kOther, kAnyV4)},
       PortHolding::other_user},
      {"and the other way round",
       {listener(kOther, kAnyV4), listener(kUser, kLoopbackV4)},
       PortHolding::other_user},
      {"another account's, for root",
       {listener(kRoot, kLoopbackV4), listener(kOther, kAnyV4)},
       PortHolding::other_user,
       kRoot},
      {"another account's dual-stack listener on ::",
       {listener(kOther, kAnyV6, Family::v6)},
       PortHolding::other_user},
      {"and on ::ffff:127.0.0.1",
       {listener(kUser, kLoopbackV4), listener(kOther, kLoopbackV4, Family::v6)},
       PortHolding::other_user},
      {"and on ::ffff:0.0.0.0",
       {listener(kUser, kLoopbackV4), listener(kOther, kAnyV4, Family::v6)},
       PortHolding::other_user},
      {"but not its IPv6-only listener on ::",
       {listener(kUser, kLoopbackV4), listener(kOther, kAnyV6, Family::v6only)},
       PortHolding::own},
      {"nor one on ::1",
       {listener(kUser, kLoopbackV4), listener(kOther, kLoopbackV6, Family::v6)},
       PortHolding::own},
      {"nor one on another loopback address",
       {listener(kUser, kLoopbackV4), listener(kOther, ipv4_mapped({127, 0, 0, 2}))},
       PortHolding::own},
      {"our dual-stack listener on ::", {listener(kUser, kAnyV6, Family::v6)}, PortHolding::own},
      {"but not our IPv6-only one, which takes no IPv4 connection",
       {listener(kUser, kAnyV6, Family::v6only)},
       PortHolding::free},
      {"a connection of ours alone: whoever listens next would answer",
       {connection(kUser, kUser)},
       PortHolding::free},
      {"nor root's", {connection(kRoot, kUser)}, PortHolding::free},
      {"another account's connection serving a client of ours",
       {listener(kUser, kLoopbackV4), connection(kOther, kUser)},
       PortHolding::other_user},
      {"and so after our client closed its end",
       {listener(kUser, kLoopbackV4), connection(kOther, kUser, TcpState::close_wait)},
       PortHolding::other_user},
      {"but not once it has sent its last byte",
       {listener(kUser, kLoopbackV4), connection(kOther, kUser, TcpState::fin_wait1)},
       PortHolding::own},
      {"nor one whose other end is no client of ours, such as one it opened from the port",
       {listener(kUser, kLoopbackV4), connection(kOther, std::nullopt)},
       PortHolding::own},
      {"nor one serving a client of a third account",
       {listener(kUser, kLoopbackV4), connection(kOther, kOther + 1)},
       PortHolding::own},
      {"nor one on another loopback address, which no connection to 127.0.0.1 reaches",
       {listener(kUser, kLoopbackV4),
        {{false,
          false,
          TcpState::established,
          kOther,
          {ipv4_mapped({127, 0, 0, 2}), kPort},
          {kLoopbackV4, 40000}},
         kUser}},
       PortHolding::own},
      {"root's connection serving a client of ours",
       {listener(kUser, kLoopbackV4), connection(kRoot, kUser)},
       PortHolding::own},
      {"a TIME_WAIT entry, which the kernel gives to root",
       {{{false, false, TcpState::time_wait, kRoot, {kLoopbackV4, kPort}, {kLoopbackV4, 40000}},
         std::nullopt}},
       PortHolding::free},
      {"another account's socket bound to the address but not listening",
       {listener(kUser, kLoopbackV4),
        {{false, false, TcpState::close, kOther, {kLoopbackV4, kPort}, {}}, std::nullopt}},
       PortHolding::own},
  };
  // The address passed is the IPv4 loopback, and each case's user decides whose sockets count as
  // own.
  for (const JudgeCase& c : cases)
    EXPECT_EQ(judge_port_holding(c.holders, kLoopback, c.user), c.expected) << c.shows;
}

// The kernel's own account, on a port that nothing else uses: a listener of this process, then one of
// another account.
TEST(PortHolders, TheKernelTellsThisUsersListenerFromAnotherUsers) {
  // Binding to port 0 lets the kernel pick a free port; getsockname then reports which one.
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length), 0);
  auto port = ntohs(address.sin_port);
  // A bound socket that has not called listen() yet answers nothing, so the port still counts as
  // free.
  EXPECT_EQ(ipv4_port_holding(kLoopback, port), PortHolding::free) << "bound but not listening yet";
  ASSERT_EQ(listen(fd, 1), 0);
  EXPECT_EQ(ipv4_port_holding(kLoopback, port), PortHolding::own);
  // The socket is closed before the other account's part, so that part's port is judged without
  // it.
  close(fd);

  testing::OtherUserServer other;
  // When no server of another account can be had, the reason goes to stderr as well as to the skip
  // message. The checks of this process's listener above still count.
  if (!other.start(0, {})) {
    std::cerr << "no server of another user: " << other.why_not() << "\n";
    GTEST_SKIP() << "no server of another user: " << other.why_not();
  }
  // The result of ipv4_port_holding is compared straight with a PortHolding; the last test shows
  // it can also carry an error.
  EXPECT_EQ(ipv4_port_holding(kLoopback, static_cast<std::uint16_t>(other.port())), PortHolding::other_user);
}

// A socket of this process, closed with the object.
struct OwnSocket {
  int fd = -1;
  OwnSocket() = default;
  explicit OwnSocket(int fd) : fd(fd) {}
  OwnSocket(OwnSocket&& other) noexcept : fd(std::exchange(other.fd, -1)) {}
  OwnSocket& operator=(OwnSocket&& other) noexcept {
    // Swapping rather than closing hands the old descriptor to the moved-from object, which closes
    // it when it is destroyed. In `listener = OwnSocket();` the temporary closes the old listener
    // at the end of that statement.
    std::swap(fd, other.fd);
    return *this;
  }
  ~OwnSocket() {
    if (fd >= 0) close(fd);
  }
};

sockaddr_in loopback_address(std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

// Gives the port the kernel assigned, which is how tests that bind port 0 learn their port.
std::uint16_t local_port(const OwnSocket& socket) {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  getsockname(socket.fd, reinterpret_cast<sockaddr*>(&address), &length);
  return ntohs(address.sin_port);
}

// A listener of this process on 127.0.0.1:`port` (0: a free one); none when it cannot be had.
OwnSocket own_listener(std::uint16_t port) {
  OwnSocket socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  int on = 1;
  // SO_REUSEADDR lets the bind succeed while the port still has connections on it, as it does when
  // a case adds our listener beside another account's served connection.
  setsockopt(socket.fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address = loopback_address(port);
  // On any failure the descriptor is handed back to the local OwnSocket and closed, and an empty
  // OwnSocket with fd -1 is returned.
  if (socket.fd < 0 || bind(socket.fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      listen(socket.fd, 4) != 0)
    return {};
  return socket;
}

OwnSocket own_client(std::uint16_t port) {
  OwnSocket socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address = loopback_address(port);
  if (socket.fd < 0 || connect(socket.fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
    return {};
  return socket;
}

TEST(PortHolders, AConnectionLeftOpenVouchesForNothingOnceItsListenerIsGone) {
  OwnSocket listener = own_listener(0);
  ASSERT_GE(listener.fd, 0);
  const std::uint16_t port = local_port(listener);
  OwnSocket client = own_client(port);
  ASSERT_GE(client.fd, 0);
  // Accepting gives a second established socket on the port, the server side of the connection, so
  // both ends of a connection of this process stay open after the listener goes.
  OwnSocket served(accept(listener.fd, nullptr, nullptr));
  ASSERT_GE(served.fd, 0);
  EXPECT_EQ(ipv4_port_holding(kLoopback, port), PortHolding::own);
  // Another account could take the address now; the open connection says nothing about who would answer.
  listener = OwnSocket();
  // Only the two connection ends remain, and connections never vouch for the port, so it is free
  // again.
  EXPECT_EQ(ipv4_port_holding(kLoopback, port), PortHolding::free);
}

struct OtherSocketCase {
  const char* shows;
  testing::OtherSocketPlan plan;
  bool ours_listens;  // a listener of this process on 127.0.0.1 at the other socket's port
  PortHolding expected;
  // For a served client: the other account also listens on 127.0.0.2 at the client's port, so that the
  // client might pass for the accepted end of a server.
  bool decoy_at_client = false;
};

// Sockets of another account on a free port, some beside a listener of this process on 127.0.0.1.
TEST(PortHolders, OnlySocketsOfAnotherAccountThatCanAnswerTheAddressHoldIt) {
  using testing::OtherSocketKind;
  const std::vector<OtherSocketCase> cases = {
      {"a listener on IPv6 :: that takes IPv4 as well",
       {OtherSocketKind::listener, true, false},
       false,
       PortHolding::other_user},
      {"an IPv6-only listener beside ours", {OtherSocketKind::listener, true, true}, true, PortHolding::own},
      {"an IPv6-only listener alone", {OtherSocketKind::listener, true, true}, false, PortHolding::free},
      {"a connection from the port to a server of ours, beside our listener",
       {OtherSocketKind::outgoing},
       true,
       PortHolding::own},
      {"a connection serving a client of ours after its listener is gone, beside our listener",
       {OtherSocketKind::served_client},
       true,
       PortHolding::other_user},
      {"and so when its listener was a dual-stack one on ::",
       {OtherSocketKind::served_client, true, false},
       true,
       PortHolding::other_user},
      {"and so when it also listens on another address at our client's port",
       {OtherSocketKind::served_client},
       true,
       PortHolding::other_user,
       true},
  };
  for (const OtherSocketCase& c : cases) {
    // Each case gets a fresh listener of this process. An outgoing socket of the other account
    // connects to its port through connect_port.
    OwnSocket target = own_listener(0);
    ASSERT_GE(target.fd, 0) << c.shows;
    testing::OtherSocketPlan plan = c.plan;
    plan.connect_port = local_port(target);
    testing::OtherUserSocket other;
    if (!other.start(plan)) {
      std::cerr << "no socket of another user: " << other.why_not() << "\n";
      GTEST_SKIP() << "no socket of another user: " << other.why_not();
    }
    // The port the other account's socket holds; our client, decoy and listener below all use this
    // port.
    const auto port = static_cast<std::uint16_t>(other.port());
    OwnSocket client;
    // For a served client, our client connects to the other account's listener. Then wait_served
    // waits up to ten seconds for the other side to report the connection served, which the case
    // names describe as its listener being gone.
    if (plan.kind == OtherSocketKind::served_client) {
      client = own_client(port);
      ASSERT_GE(client.fd, 0) << c.shows;
      ASSERT_TRUE(other.wait_served(std::chrono::seconds(10))) << c.shows;
    }
    testing::OtherUserSocket decoy;
    if (c.decoy_at_client) {
      testing::OtherSocketPlan at_client;
      at_client.port = local_port(client);
      at_client.ipv4_address = {127, 0, 0, 2};
      ASSERT_TRUE(decoy.start(at_client)) << c.shows << ": " << decoy.why_not();
    }
    OwnSocket ours;
    if (c.ours_listens) {
      // The listener is added last, after the other account's sockets, and errno explains a failed
      // bind or listen.
      ours = own_listener(port);
      ASSERT_GE(ours.fd, 0) << c.shows << ": " << std::strerror(errno);
    }
    auto holding = ipv4_port_holding(kLoopback, port);
    // The kernel query itself can fail, and its error text is shown before the holding is
    // compared.
    ASSERT_TRUE(holding) << c.shows << ": " << holding.error();
    EXPECT_EQ(*holding, c.expected) << c.shows;
  }
}

}  // namespace
}  // namespace velmorant
