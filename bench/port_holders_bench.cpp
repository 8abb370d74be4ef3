// Who holds the window's address is asked on the window's thread, at every page and every second while it
// waits, and any account can add sockets to the machine. Each benchmark asks about a port with one
// listener while N sockets (loopback connections) sit on another port. BM_ListenersOnPort/N asks the
// kernel for the port's listeners alone: it stays flat as N grows. BM_PortHoldingAmongOtherSockets/N is
// the whole judgement, whose list of the port's connections makes the kernel walk its table of every
// connection on the machine, filtering each: a fixed cost for the table's size and a small one per socket.

#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/port_holders.hpp"
#include "platform/socket_diag.hpp"

namespace velmorant {
namespace {

sockaddr_in loopback(std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

// A listener on a free loopback port, or -1.
int listener() {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address = loopback(0);
  if (fd < 0 || bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      listen(fd, 4096) != 0) {
    if (fd >= 0) close(fd);
    return -1;
  }
  return fd;
}

std::uint16_t port_of(int fd) {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  return ntohs(address.sin_port);
}

struct Sockets {
  std::vector<int> fds;
  ~Sockets() {
    for (int fd : fds) close(fd);
  }
};

// `count` sockets on another port: both ends of count / 2 connections.
bool open_other_sockets(Sockets& sockets, std::size_t count) {
  rlimit limit{};
  getrlimit(RLIMIT_NOFILE, &limit);
  limit.rlim_cur = limit.rlim_max;
  setrlimit(RLIMIT_NOFILE, &limit);
  if (limit.rlim_cur < count + 64) return false;
  int server = listener();
  if (server < 0) return false;
  sockets.fds.push_back(server);
  const sockaddr_in address = loopback(port_of(server));
  for (std::size_t i = 0; i < count / 2; ++i) {
    int client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (client < 0) return false;
    sockets.fds.push_back(client);
    if (connect(client, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return false;
    int served = accept4(server, nullptr, nullptr, SOCK_CLOEXEC);
    if (served < 0) return false;
    sockets.fds.push_back(served);
  }
  return true;
}

// The benchmark's `state.range(0)` other sockets and one listener on a port of its own, the one asked
// about; the port, or none after telling the benchmark why.
std::optional<std::uint16_t> asked_port(benchmark::State& state, Sockets& others, Sockets& asked) {
  if (!open_other_sockets(others, static_cast<std::size_t>(state.range(0)))) {
    state.SkipWithError("cannot open the other sockets");
    return std::nullopt;
  }
  asked.fds.push_back(listener());
  if (asked.fds.back() < 0) {
    state.SkipWithError("cannot listen");
    return std::nullopt;
  }
  return port_of(asked.fds.back());
}

void BM_PortHoldingAmongOtherSockets(benchmark::State& state) {
  Sockets others, asked;
  const std::optional<std::uint16_t> port = asked_port(state, others, asked);
  if (!port) return;
  for (auto _ : state) {
    auto holding = ipv4_port_holding({127, 0, 0, 1}, *port);
    if (!holding || *holding != PortHolding::own) {
      state.SkipWithError("the listener was not found");
      return;
    }
  }
}

void BM_ListenersOnPort(benchmark::State& state) {
  Sockets others, asked;
  const std::optional<std::uint16_t> port = asked_port(state, others, asked);
  if (!port) return;
  auto diagnostics = SocketDiagnostics::open();
  if (!diagnostics) {
    state.SkipWithError("cannot ask the kernel");
    return;
  }
  for (auto _ : state) {
    auto listeners = diagnostics->on_port(*port, {TcpState::listen});
    if (!listeners || listeners->size() != 1) {
      state.SkipWithError("the listener was not found");
      return;
    }
  }
}

}  // namespace

BENCHMARK(BM_ListenersOnPort)->Arg(0)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PortHoldingAmongOtherSockets)->Arg(0)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace velmorant
