#include "address_takeover.hpp"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <expected>
#include <vector>

namespace velmorant::testing {
namespace {

struct Route {
  std::string request_start;  // "GET /path "
  std::string response;
  unsigned pause_ms;  // before it listens again
};

// One request: listen only until it is accepted, then answer it with nobody listening.
void answer_one(int port, const std::vector<Route>& routes, const std::string& not_found) {
  const std::expected<int, AccountStep> listener = loopback_socket(port, true);
  if (!listener) {
    usleep(20000);
    return;
  }
  int client = accept(*listener, nullptr, nullptr);
  close(*listener);
  if (client < 0) return;
  char request[16384];
  const std::size_t have = read_request_head(client, request, sizeof request, 5000);
  const Route* answered = nullptr;
  for (const Route& route : routes) {
    if (request_starts_with(request, have, route.request_start)) answered = &route;
  }
  const std::string& response = answered ? answered->response : not_found;
  write_all(client, response.data(), response.size());
  shutdown(client, SHUT_WR);
  close(client);
  if (answered) usleep(answered->pause_ms * 1000);
}

// The job: only system calls, in the child of a process that may run threads.
[[noreturn]] void take_over_address(int report_fd, int control_fd, int port, const std::vector<Route>& routes,
                                    const std::string& not_found) {
  // Held open for the child's whole life: the user's server keeps its end of it.
  const std::expected<int, AccountStep> held = loopback_socket(port, false);
  if (!held) fail_at(report_fd, held.error());
  const char unfinished[] = "GET /index.html HTTP/1.1\r\nHost: 127.0.0.1\r\n";
  write_all(*held, unfinished, sizeof unfinished - 1);
  send_report(report_fd, {});
  close(report_fd);
  char go = 0;
  while (read(control_fd, &go, 1) < 0 && errno == EINTR) {
  }
  for (;;) answer_one(port, routes, not_found);
}

}  // namespace

bool AddressTakeover::start(int port, const std::map<std::string, ServedPage>& pages,
                            const std::map<std::string, unsigned>& pauses_ms) {
  std::vector<Route> routes;
  for (const auto& [path, page] : pages) {
    auto pause = pauses_ms.find(path);
    routes.push_back({"GET " + path + " ", http_response("200 OK", page.type, page.body),
                      pause == pauses_ms.end() ? 0u : pause->second});
  }
  const std::string not_found = http_response("404 Not Found", "text/plain", "not found");
  int control_pipe[2];
  if (pipe2(control_pipe, O_CLOEXEC) != 0) {
    why_not_ = std::string("pipe: ") + std::strerror(errno);
    return false;
  }
  auto held = child_.start(
      [&](int report_fd) { take_over_address(report_fd, control_pipe[0], port, routes, not_found); },
      control_pipe[0]);
  close(control_pipe[0]);
  control_ = control_pipe[1];
  if (!held) why_not_ = why_not_text(held.error(), "the program of another user did not report");
  return held.has_value();
}

bool AddressTakeover::take_over() {
  char go = 1;
  return control_ >= 0 && write(control_, &go, 1) == 1;
}

AddressTakeover::~AddressTakeover() {
  // Killed first: a child told nothing would take the end of the control pipe for the word to take over.
  child_.stop();
  if (control_ >= 0) close(control_);
}

}  // namespace velmorant::testing
