#include "platform/port_holders.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

namespace velmorant {
namespace {

constexpr unsigned kListen = 0x0A;
// The states of a connection whose local end can still send: established, half-open, and closed by the
// peer only. Once the local end has sent its last byte (or both ends are gone) it answers nothing more.
constexpr unsigned kEstablished = 0x01;
constexpr unsigned kSynReceived = 0x03;
constexpr unsigned kCloseWait = 0x08;

using Ipv6Address = std::array<std::uint8_t, 16>;

struct UnreadableRow {};

struct TableQuery {
  TcpTableFamily family;
  Ipv4Address address;
  std::uint16_t port;
  std::endian order;
};

// The next field of a row separated by spaces, taken off the front of `rest`.
std::string_view next_field(std::string_view& rest) {
  std::size_t start = rest.find_first_not_of(' ');
  if (start == std::string_view::npos) {
    rest = {};
    return {};
  }
  rest.remove_prefix(start);
  std::size_t end = std::min(rest.find(' '), rest.size());
  std::string_view field = rest.substr(0, end);
  rest.remove_prefix(end);
  return field;
}

std::optional<std::uint32_t> hex_number(std::string_view text) {
  if (text.empty() || text.size() > 8) return std::nullopt;
  std::uint32_t value = 0;
  for (char c : text) {
    unsigned digit = 0;
    if (c >= '0' && c <= '9') {
      digit = static_cast<unsigned>(c - '0');
    } else if (c >= 'A' && c <= 'F') {
      digit = static_cast<unsigned>(c - 'A' + 10);
    } else if (c >= 'a' && c <= 'f') {
      digit = static_cast<unsigned>(c - 'a' + 10);
    } else {
      return std::nullopt;
    }
    value = value << 4 | digit;
  }
  return value;
}

std::optional<std::uint32_t> decimal_number(std::string_view text) {
  if (text.empty() || text.size() > 10) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (value > UINT32_MAX) return std::nullopt;
  return static_cast<std::uint32_t>(value);
}

// An address of the table, "0100007F:0A28": words of eight hexadecimal digits, each a 32-bit value as the
// host holds it, so the bytes of the address come out of each word in the host's order; then the port.
template <std::size_t Bytes>
bool read_endpoint(std::string_view text, std::endian order, std::array<std::uint8_t, Bytes>& address,
                   std::uint16_t& port) {
  constexpr std::size_t kDigits = Bytes * 2;
  if (text.size() != kDigits + 5 || text[kDigits] != ':') return false;
  for (std::size_t word = 0; word < Bytes / 4; ++word) {
    auto value = hex_number(text.substr(word * 8, 8));
    if (!value) return false;
    for (std::size_t i = 0; i < 4; ++i) {
      std::size_t shift = order == std::endian::little ? 8 * i : 8 * (3 - i);
      address[word * 4 + i] = static_cast<std::uint8_t>(*value >> shift);
    }
  }
  auto number = hex_number(text.substr(kDigits + 1));
  if (!number || *number > 0xFFFF) return false;
  port = static_cast<std::uint16_t>(*number);
  return true;
}

Ipv6Address mapped(Ipv4Address address) {
  Ipv6Address result{};
  result[10] = result[11] = 0xFF;
  std::copy(address.begin(), address.end(), result.begin() + 12);
  return result;
}

bool can_send(unsigned state) {
  return state == kEstablished || state == kSynReceived || state == kCloseWait;
}

// Whether a socket whose local end is `local`, in `state`, can answer a connection made to the address.
bool holds(const Ipv4Address& local, unsigned state, const Ipv4Address& address) {
  if (state == kListen) return local == address || local == Ipv4Address{};
  return can_send(state) && local == address;
}

bool holds(const Ipv6Address& local, unsigned state, const Ipv4Address& address) {
  // An IPv6 socket takes IPv4 connections as mapped addresses unless it is IPv6-only, which the table
  // does not say: one on every address counts.
  if (state == kListen)
    return local == Ipv6Address{} || local == mapped(address) || local == mapped(Ipv4Address{});
  return can_send(state) && local == mapped(address);
}

// One row: "sl: local remote state tx:rx tr:when retransmits uid ...". Answers the owner when the socket
// holds the address, none when it does not, an error for a row that cannot be read.
template <std::size_t Bytes>
std::expected<std::optional<std::uint32_t>, UnreadableRow> read_row(std::string_view row,
                                                                    const TableQuery& query) {
  std::string_view rest = row;
  std::string_view slot = next_field(rest);
  std::string_view local_text = next_field(rest);
  std::string_view remote_text = next_field(rest);
  std::string_view state_text = next_field(rest);
  for (int skipped = 0; skipped < 3; ++skipped) next_field(rest);
  std::string_view uid_text = next_field(rest);
  std::array<std::uint8_t, Bytes> local{}, remote{};
  std::uint16_t local_port = 0, remote_port = 0;
  auto state = hex_number(state_text);
  auto uid = decimal_number(uid_text);
  if (!slot.ends_with(':') || !read_endpoint(local_text, query.order, local, local_port) ||
      !read_endpoint(remote_text, query.order, remote, remote_port) || !state || state_text.size() != 2 ||
      !uid)
    return std::unexpected(UnreadableRow{});
  if (local_port != query.port || !holds(local, *state, query.address)) return std::nullopt;
  return *uid;
}

std::string table_name(TcpTableFamily family) {
  return family == TcpTableFamily::ipv4 ? "/proc/net/tcp" : "/proc/net/tcp6";
}

// Adds the owner of the row's socket to `holders` when it holds the address. The first line is the header.
std::expected<void, std::string> add_row(std::string_view line, std::size_t number, const TableQuery& query,
                                         std::vector<std::uint32_t>& holders) {
  if (line.ends_with('\n')) line.remove_suffix(1);
  auto unreadable = [&](const char* what) {
    return std::unexpected(table_name(query.family) + " line " + std::to_string(number) + " is not " + what);
  };
  // A row passed over could be the very socket asked about: a table that is not as expected is unreadable.
  if (number == 1) {
    if (line.find("local_address") == std::string_view::npos) return unreadable("the table's header");
    return {};
  }
  if (line.find_first_not_of(' ') == std::string_view::npos) return {};
  auto owner = query.family == TcpTableFamily::ipv4 ? read_row<4>(line, query) : read_row<16>(line, query);
  if (!owner) return unreadable("a socket row");
  if (*owner) holders.push_back(**owner);
  return {};
}

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

std::expected<std::vector<std::uint32_t>, std::string> read_table(const TableQuery& query) {
  std::string name = table_name(query.family);
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(name.c_str(), "re"));
  std::vector<std::uint32_t> holders;
  if (!file) {
    // A kernel without IPv6 has no IPv6 sockets.
    if (errno == ENOENT && query.family == TcpTableFamily::ipv6) return holders;
    return std::unexpected("cannot read " + name + ": " + std::strerror(errno));
  }
  char* line = nullptr;
  std::size_t capacity = 0;
  std::size_t number = 0;
  std::expected<void, std::string> read;
  errno = 0;
  for (ssize_t length; read && (length = ::getline(&line, &capacity, file.get())) >= 0;)
    read = add_row(std::string_view(line, static_cast<std::size_t>(length)), ++number, query, holders);
  int failure = errno;
  bool failed = std::ferror(file.get());
  std::free(line);
  if (!read) return std::unexpected(read.error());
  if (failed) return std::unexpected("cannot read " + name + ": " + std::strerror(failure));
  return holders;
}

}  // namespace

std::expected<std::vector<std::uint32_t>, std::string> tcp_table_holders(std::string_view table,
                                                                         TcpTableFamily family,
                                                                         Ipv4Address address,
                                                                         std::uint16_t port,
                                                                         std::endian order) {
  const TableQuery query{family, address, port, order};
  std::vector<std::uint32_t> holders;
  std::size_t number = 0;
  while (!table.empty()) {
    std::size_t end = std::min(table.find('\n'), table.size());
    auto added = add_row(table.substr(0, end), ++number, query, holders);
    if (!added) return std::unexpected(added.error());
    table.remove_prefix(std::min(end + 1, table.size()));
  }
  return holders;
}

std::expected<PortHolding, std::string> ipv4_port_holding(Ipv4Address address, std::uint16_t port) {
  std::vector<std::uint32_t> holders;
  for (TcpTableFamily family : {TcpTableFamily::ipv4, TcpTableFamily::ipv6}) {
    auto found = read_table({family, address, port, std::endian::native});
    if (!found) return std::unexpected(found.error());
    holders.insert(holders.end(), found->begin(), found->end());
  }
  if (holders.empty()) return PortHolding::free;
  const std::uint32_t own = ::geteuid();
  bool all_trusted =
      std::ranges::all_of(holders, [own](std::uint32_t uid) { return uid == own || uid == 0; });
  return all_trusted ? PortHolding::own : PortHolding::other_user;
}

}  // namespace velmorant
