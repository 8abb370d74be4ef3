#include "testing/other_user_socket.hpp"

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

namespace velmorant::testing {
namespace {

constexpr uid_t kNobody = 65534;

struct Report {
  int failed_step;  // 0: none
  int error;
  int port;
};
constexpr const char* kSteps[] = {"",     "setgroups", "setgid",  "setuid", "socket",
                                  "bind", "listen",    "connect", "accept"};

void send_report(int fd, const Report& report) {
  while (write(fd, &report, sizeof report) < 0 && errno == EINTR) {
  }
}

// Only system calls from here on: this is the child of a process that may run threads.
[[noreturn]] void hold_as_other_user(int report_fd, pid_t parent, const OtherSocketPlan& plan) {
  for (int fd = 3; fd < 1024; ++fd) {
    if (fd != report_fd) close(fd);
  }
  auto fail = [&](int step) {
    send_report(report_fd, {step, errno, 0});
    _exit(1);
  };
  if (setgroups(0, nullptr) != 0) fail(1);
  if (setgid(kNobody) != 0) fail(2);
  if (setuid(kNobody) != 0) fail(3);
  // Set after the change of user, which clears it; the socket must not outlive the test.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != parent) _exit(1);
  int fd = socket(plan.ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM, 0);
  if (fd < 0) fail(4);
  int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_storage storage{};
  socklen_t length;
  if (plan.ipv6) {
    int v6only = plan.v6only ? 1 : 0;
    setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &v6only, sizeof v6only);
    auto* address = reinterpret_cast<sockaddr_in6*>(&storage);
    address->sin6_family = AF_INET6;
    address->sin6_port = htons(static_cast<std::uint16_t>(plan.port));
    address->sin6_addr = in6addr_any;
    length = sizeof *address;
  } else {
    auto* address = reinterpret_cast<sockaddr_in*>(&storage);
    address->sin_family = AF_INET;
    address->sin_port = htons(static_cast<std::uint16_t>(plan.port));
    std::memcpy(&address->sin_addr, plan.ipv4_address.data(), plan.ipv4_address.size());
    length = sizeof *address;
  }
  if (bind(fd, reinterpret_cast<const sockaddr*>(&storage), length) != 0) fail(5);
  getsockname(fd, reinterpret_cast<sockaddr*>(&storage), &length);
  const int port = ntohs(plan.ipv6 ? reinterpret_cast<sockaddr_in6*>(&storage)->sin6_port
                                   : reinterpret_cast<sockaddr_in*>(&storage)->sin_port);
  if (plan.kind == OtherSocketKind::outgoing) {
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(static_cast<std::uint16_t>(plan.connect_port));
    target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<const sockaddr*>(&target), sizeof target) != 0) fail(7);
  } else if (listen(fd, 4) != 0) {
    fail(6);
  }
  send_report(report_fd, {0, 0, port});
  if (plan.kind == OtherSocketKind::served_client) {
    int served = accept(fd, nullptr, nullptr);
    if (served < 0) fail(8);
    close(fd);
    send_report(report_fd, {0, 0, port});
  }
  for (;;) pause();
}

bool read_report(int fd, Report& report, std::chrono::milliseconds bound) {
  pollfd ready{fd, POLLIN, 0};
  return poll(&ready, 1, static_cast<int>(bound.count())) > 0 &&
         read(fd, &report, sizeof report) == static_cast<ssize_t>(sizeof report);
}

}  // namespace

bool OtherUserSocket::start(const OtherSocketPlan& plan) {
  int report_pipe[2];
  if (pipe2(report_pipe, O_CLOEXEC) != 0) {
    why_not_ = std::string("pipe: ") + std::strerror(errno);
    return false;
  }
  pid_t parent = getpid();
  pid_ = fork();
  if (pid_ == 0) {
    close(report_pipe[0]);
    hold_as_other_user(report_pipe[1], parent, plan);
  }
  close(report_pipe[1]);
  report_fd_ = report_pipe[0];
  Report report{-1, 0, 0};
  bool reported = pid_ > 0 && read_report(report_fd_, report, std::chrono::seconds(10));
  if (pid_ < 0) {
    why_not_ = std::string("fork: ") + std::strerror(errno);
  } else if (!reported) {
    why_not_ = "the socket of another user was not reported";
  } else if (report.failed_step != 0) {
    why_not_ = std::string(kSteps[report.failed_step]) + ": " + std::strerror(report.error);
  } else {
    port_ = report.port;
    return true;
  }
  stop();
  return false;
}

bool OtherUserSocket::wait_served(std::chrono::milliseconds bound) {
  Report report{-1, 0, 0};
  return report_fd_ >= 0 && read_report(report_fd_, report, bound) && report.failed_step == 0;
}

void OtherUserSocket::stop() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (report_fd_ >= 0) close(report_fd_);
  pid_ = -1;
  report_fd_ = -1;
  port_ = -1;
}

}  // namespace velmorant::testing
