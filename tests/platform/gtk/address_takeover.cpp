#include "address_takeover.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace velmorant::testing {
namespace {

constexpr uid_t kNobody = 65534;
constexpr const char* kSteps[] = {"", "setgroups", "setgid", "setuid", "connect"};

struct Route {
  std::string request_start;  // "GET /path "
  std::string response;
  unsigned pause_ms;  // before it listens again
};

int loopback_socket(int port, bool listening) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const auto* raw = reinterpret_cast<const sockaddr*>(&address);
  bool done = listening ? bind(fd, raw, sizeof address) == 0 && listen(fd, 16) == 0
                        : connect(fd, raw, sizeof address) == 0;
  if (!done) {
    close(fd);
    return -1;
  }
  return fd;
}

// One request: listen only until it is accepted, then answer it with nobody listening.
void answer_one(int port, const std::vector<Route>& routes, const std::string& not_found) {
  int listener = loopback_socket(port, true);
  if (listener < 0) {
    usleep(20000);
    return;
  }
  int client = accept(listener, nullptr, nullptr);
  close(listener);
  if (client < 0) return;
  char request[16384];
  std::size_t have = 0;
  pollfd readable{client, POLLIN, 0};
  while (have < sizeof request && !memmem(request, have, "\r\n\r\n", 4) && poll(&readable, 1, 5000) > 0) {
    ssize_t n = read(client, request + have, sizeof request - have);
    if (n <= 0) break;
    have += static_cast<std::size_t>(n);
  }
  const Route* answered = nullptr;
  for (const Route& route : routes) {
    if (have >= route.request_start.size() &&
        std::memcmp(request, route.request_start.data(), route.request_start.size()) == 0)
      answered = &route;
  }
  const std::string& response = answered ? answered->response : not_found;
  write_all(client, response.data(), response.size());
  shutdown(client, SHUT_WR);
  close(client);
  if (answered) usleep(answered->pause_ms * 1000);
}

// Only system calls from here on: this is the child of a process that may run threads.
[[noreturn]] void take_over_as_other_user(int report_fd, int control_fd, pid_t parent, int port,
                                          const std::vector<Route>& routes, const std::string& not_found) {
  for (int fd = 3; fd < 1024; ++fd) {
    if (fd != report_fd && fd != control_fd) close(fd);
  }
  auto report = [&](int step) {
    int sent[2] = {step, errno};
    write_all(report_fd, reinterpret_cast<const char*>(sent), sizeof sent);
    if (step != 0) _exit(1);
  };
  if (setgroups(0, nullptr) != 0) report(1);
  if (setgid(kNobody) != 0) report(2);
  if (setuid(kNobody) != 0) report(3);
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != parent) _exit(1);
  // Held open for the child's whole life: the user's server keeps its end of it.
  int held = loopback_socket(port, false);
  if (held < 0) report(4);
  const char unfinished[] = "GET /index.html HTTP/1.1\r\nHost: 127.0.0.1\r\n";
  write_all(held, unfinished, sizeof unfinished - 1);
  report(0);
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
  int report_pipe[2], control_pipe[2];
  if (pipe2(report_pipe, O_CLOEXEC) != 0) {
    why_not_ = std::string("pipe: ") + std::strerror(errno);
    return false;
  }
  if (pipe2(control_pipe, O_CLOEXEC) != 0) {
    why_not_ = std::string("pipe: ") + std::strerror(errno);
    close(report_pipe[0]);
    close(report_pipe[1]);
    return false;
  }
  pid_t parent = getpid();
  pid_ = fork();
  if (pid_ == 0) {
    close(report_pipe[0]);
    close(control_pipe[1]);
    take_over_as_other_user(report_pipe[1], control_pipe[0], parent, port, routes, not_found);
  }
  close(report_pipe[1]);
  close(control_pipe[0]);
  control_ = control_pipe[1];
  int report[2] = {-1, 0};
  pollfd ready{report_pipe[0], POLLIN, 0};
  bool reported = pid_ > 0 && poll(&ready, 1, 10000) > 0 &&
                  read(report_pipe[0], report, sizeof report) == static_cast<ssize_t>(sizeof report);
  close(report_pipe[0]);
  if (pid_ < 0) {
    why_not_ = std::string("fork: ") + std::strerror(errno);
  } else if (!reported) {
    why_not_ = "the program of another user did not report";
  } else if (report[0] != 0) {
    why_not_ = std::string(kSteps[report[0]]) + ": " + std::strerror(report[1]);
  } else {
    return true;
  }
  return false;
}

bool AddressTakeover::take_over() {
  char go = 1;
  return control_ >= 0 && write(control_, &go, 1) == 1;
}

AddressTakeover::~AddressTakeover() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (control_ >= 0) close(control_);
}

}  // namespace velmorant::testing
