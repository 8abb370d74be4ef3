#include "platform/port_holders.hpp"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "testing/desktop_session.hpp"

namespace velmorant {
namespace {

constexpr Ipv4Address kLoopback{127, 0, 0, 1};
constexpr std::uint16_t kPort = 1420;  // 058C

const std::string kTcpHeader =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n";
const std::string kTcp6Header =
    "  sl  local_address                         remote_address                        st tx_queue rx_queue "
    "tr "
    "tm->when retrnsmt   uid  timeout inode\n";

// A row as the kernel writes it, padding and all.
std::string row(const std::string& local, const std::string& remote, const std::string& state, int uid) {
  return "   3: " + local + " " + remote + " " + state + " 00000000:00000000 00:00000000 00000000 " +
         std::string(5 - std::min<std::size_t>(5, std::to_string(uid).size()), ' ') + std::to_string(uid) +
         "        0 41672 1 0000000000000000 100 0 0 10 0                     \n";
}

const std::string kNoPeer4 = "00000000:0000";
const std::string kNoPeer6 = "00000000000000000000000000000000:0000";

struct RowCase {
  const char* shows;
  TcpTableFamily family;
  std::endian order;
  std::string row;
  std::optional<std::uint32_t> holder;  // none: the socket cannot answer on 127.0.0.1:1420
};

TEST(PortHolders, EverySocketThatCanAnswerOnTheAddressIsFoundAndNoOther) {
  const auto v4 = TcpTableFamily::ipv4;
  const auto v6 = TcpTableFamily::ipv6;
  const auto little = std::endian::little;
  const auto big = std::endian::big;
  const std::vector<RowCase> cases = {
      {"a listener on 127.0.0.1", v4, little, row("0100007F:058C", kNoPeer4, "0A", 1000), 1000},
      {"a listener on every address", v4, little, row("00000000:058C", kNoPeer4, "0A", 1001), 1001},
      {"but not one on another loopback address", v4, little, row("0200007F:058C", kNoPeer4, "0A", 1002),
       std::nullopt},
      {"nor one on another port", v4, little, row("0100007F:058D", kNoPeer4, "0A", 1003), std::nullopt},
      {"a big-endian host writes 127.0.0.1 the other way round", v4, big,
       row("7F000001:058C", kNoPeer4, "0A", 1004), 1004},
      {"which a little-endian one reads as 1.0.0.127", v4, little, row("7F000001:058C", kNoPeer4, "0A", 1005),
       std::nullopt},
      {"the server's end of a connection, which may take the next request", v4, little,
       row("0100007F:058C", "0100007F:D431", "01", 1006), 1006},
      {"and so after the client closed its end", v4, little,
       row("0100007F:058C", "0100007F:D431", "08", 1007), 1007},
      {"but not a client's end of a connection to the port", v4, little,
       row("0100007F:D431", "0100007F:058C", "01", 1008), std::nullopt},
      {"nor one whose server has sent its last byte", v4, little,
       row("0100007F:058C", "0100007F:D432", "05", 1016), std::nullopt},
      {"nor what is left once both ends closed", v4, little, row("0100007F:058C", "0100007F:D432", "06", 0),
       std::nullopt},
      {"an IPv6 listener on every address, which may take IPv4", v6, little,
       row("00000000000000000000000000000000:058C", kNoPeer6, "0A", 1009), 1009},
      {"one on ::ffff:127.0.0.1", v6, little,
       row("0000000000000000FFFF00000100007F:058C", kNoPeer6, "0A", 1010), 1010},
      {"one on ::ffff:0.0.0.0", v6, little,
       row("0000000000000000FFFF000000000000:058C", kNoPeer6, "0A", 1011), 1011},
      {"and on a big-endian host", v6, big,
       row("00000000000000000000FFFF7F000001:058C", kNoPeer6, "0A", 1012), 1012},
      {"but not one on ::1", v6, little, row("00000000000000000000000001000000:058C", kNoPeer6, "0A", 1013),
       std::nullopt},
      {"the server's end of a mapped IPv4 connection", v6, little,
       row("0000000000000000FFFF00000100007F:058C", "0000000000000000FFFF00000100007F:D433", "01", 1014),
       1014},
      {"but not of one over ::1", v6, little,
       row("00000000000000000000000001000000:058C", "00000000000000000000000001000000:D434", "01", 1015),
       std::nullopt},
  };
  for (const RowCase& c : cases) {
    const std::string& header = c.family == TcpTableFamily::ipv4 ? kTcpHeader : kTcp6Header;
    auto holders = tcp_table_holders(header + c.row, c.family, kLoopback, kPort, c.order);
    ASSERT_TRUE(holders) << c.shows << ": " << holders.error();
    std::vector<std::uint32_t> expected;
    if (c.holder) expected.push_back(*c.holder);
    EXPECT_EQ(*holders, expected) << c.shows;
  }

  // One table, every holder in it.
  auto all = tcp_table_holders(
      kTcpHeader + row("0100007F:058C", kNoPeer4, "0A", 7) + row("0100007F:D431", "0100007F:058C", "01", 8) +
          row("0100007F:058C", "0100007F:D431", "01", 7) + row("00000000:058C", kNoPeer4, "0A", 9),
      TcpTableFamily::ipv4, kLoopback, kPort, std::endian::little);
  ASSERT_TRUE(all) << all.error();
  EXPECT_EQ(*all, (std::vector<std::uint32_t>{7, 7, 9}));
}

TEST(PortHolders, ATableRowThatCannotBeReadFailsTheWholeTable) {
  // A row passed over could be the very listener asked about.
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"an address cut short",
       "   0: 0100007:058C 00000000:0000 0A 00000000:00000000 00:00000000 00000000 7 0 1\n"},
      {"an address that is not hexadecimal",
       "   0: 0100007G:058C 00000000:0000 0A 00000000:00000000 00:00000000 00000000 7 0 1\n"},
      {"an owner that is not a number",
       "   0: 0100007F:058C 00000000:0000 0A 00000000:00000000 00:00000000 00000000 x 0 1\n"},
      {"a row without its owner", "   0: 0100007F:058C 00000000:0000 0A\n"},
      {"an IPv6 address in the IPv4 table", row("0000000000000000FFFF00000100007F:058C", kNoPeer6, "0A", 7)},
  };
  for (const auto& [shows, bad] : cases) {
    auto holders = tcp_table_holders(kTcpHeader + bad, TcpTableFamily::ipv4, kLoopback, kPort);
    ASSERT_FALSE(holders) << shows;
    EXPECT_EQ(holders.error(), "/proc/net/tcp line 2 is not a socket row") << shows;
  }
  auto headless = tcp_table_holders(row("0100007F:058C", kNoPeer4, "0A", 7), TcpTableFamily::ipv4, kLoopback,
                                    kPort, std::endian::little);
  ASSERT_FALSE(headless) << "a table without its header line";
  EXPECT_EQ(headless.error(), "/proc/net/tcp line 1 is not the table's header");
}

// The machine's own tables, in a port that nothing else uses: a listener of this process, then one of
// another account.
TEST(PortHolders, TheMachinesTablesTellThisUsersListenerFromAnotherUsers) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length), 0);
  auto port = ntohs(address.sin_port);
  EXPECT_EQ(ipv4_port_holding(kLoopback, port), PortHolding::free) << "bound but not listening yet";
  ASSERT_EQ(listen(fd, 1), 0);
  EXPECT_EQ(ipv4_port_holding(kLoopback, port), PortHolding::own);
  close(fd);

  testing::OtherUserServer other;
  if (!other.start(0, {})) {
    std::cerr << "no server of another user: " << other.why_not() << "\n";
    GTEST_SKIP() << "no server of another user: " << other.why_not();
  }
  EXPECT_EQ(ipv4_port_holding(kLoopback, static_cast<std::uint16_t>(other.port())), PortHolding::other_user);
}

}  // namespace
}  // namespace velmorant
