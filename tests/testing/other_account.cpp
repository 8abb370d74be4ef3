/*
 * Runs a job in a forked child that has left its groups and become kOtherAccount, and passes
 * fixed-size reports back to the parent over a pipe. start() makes the pipe, forks, and waits a
 * bounded time for the first report. The child closes stray descriptors, changes account, ties its
 * life to the parent and runs the job. reported_again() reads later reports, and stop() kills and
 * reaps the child and closes the pipe.
 */
#include "testing/other_account.hpp"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace velmorant::testing {
namespace {

constexpr auto kFirstReportBound = std::chrono::seconds(10);

const char* step_name(AccountStep step) {
  constexpr const char* kNames[] = {"",       "pipe", "fork",   "setgroups", "setgid", "setuid",
                                    "socket", "bind", "listen", "connect",   "accept", "make"};
  // Indexed by the enum's value, so the names follow its order.
  return kNames[static_cast<int>(step)];
}

// Only system calls from here on: this is the child of a process that may run threads.
[[noreturn]] void run_as_other_account(int report_fd, int keep_fd, pid_t parent,
                                       const OtherAccountChild::Job& job) {
  // Descriptors inherited from the test would otherwise stay open in the other account's process;
  // the standard streams are kept.
  for (int fd = 3; fd < 1024; ++fd) {
    if (fd != report_fd && fd != keep_fd) close(fd);
  }
  if (AccountStep failed = become_account(kOtherAccount); failed != AccountStep::none)
    fail_at(report_fd, failed);
  // Set after the change of user, which clears it; the child must not outlive the test.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  // The parent may have died before the death signal was set; the child is then already orphaned
  // and leaves.
  if (getppid() != parent) _exit(1);
  job(report_fd);
  _exit(0);
}

}  // namespace

std::string why_not_text(const AccountFailure& failure, std::string_view unreported) {
  if (failure.step == AccountStep::none) return std::string(unreported);
  return std::string(step_name(failure.step)) + ": " + std::strerror(failure.error);
}

AccountStep become_account(unsigned uid) {
  // Groups and group go first: once setuid gives up root, the process can no longer change them.
  if (setgroups(0, nullptr) != 0) return AccountStep::setgroups;
  if (setgid(uid) != 0) return AccountStep::setgid;
  if (setuid(uid) != 0) return AccountStep::setuid;
  return AccountStep::none;
}

void send_report(int report_fd, const AccountReport& report) {
  // Retried only on EINTR; the report is well below PIPE_BUF, so one write sends all of it or
  // nothing.
  while (write(report_fd, &report, sizeof report) < 0 && errno == EINTR) {
  }
}

void fail_at(int report_fd, AccountStep step) {
  // errno is read here, so this must be called right after the failing call.
  send_report(report_fd, {step, errno, 0});
  _exit(1);
}

std::expected<int, AccountFailure> OtherAccountChild::start(const Job& job, int keep_fd) {
  int report_pipe[2];
  // O_CLOEXEC keeps the pipe out of programs that other threads of the parent exec.
  if (pipe2(report_pipe, O_CLOEXEC) != 0) return std::unexpected(AccountFailure{AccountStep::pipe, errno});
  const pid_t parent = getpid();
  pid_ = fork();
  if (pid_ == 0) {
    close(report_pipe[0]);
    run_as_other_account(report_pipe[1], keep_fd, parent, job);
  }
  // Saved before close can change errno; used only when fork returned -1.
  const int fork_error = errno;
  close(report_pipe[1]);
  report_fd_ = report_pipe[0];
  AccountFailure failure{AccountStep::fork, fork_error};
  if (pid_ > 0) {
    const std::optional<AccountReport> report = next_report(kFirstReportBound);
    if (report && report->failed_step == AccountStep::none) return report->value;
    // No report within the bound, or a pipe closed without one, gives step none, which
    // why_not_text turns into the caller's text.
    failure = report ? AccountFailure{report->failed_step, report->error} : AccountFailure{};
  }
  // A failure leaves no child and no descriptor behind.
  stop();
  return std::unexpected(failure);
}

bool OtherAccountChild::reported_again(std::chrono::milliseconds bound) {
  const std::optional<AccountReport> report = next_report(bound);
  return report && report->failed_step == AccountStep::none;
}

std::optional<AccountReport> OtherAccountChild::next_report(std::chrono::milliseconds bound) {
  if (report_fd_ < 0) return std::nullopt;
  pollfd ready{report_fd_, POLLIN, 0};
  AccountReport report;
  // A timeout, a pipe closed by the child's exit or a short read all give nullopt.
  if (poll(&ready, 1, static_cast<int>(bound.count())) > 0 &&
      read(report_fd_, &report, sizeof report) == static_cast<ssize_t>(sizeof report))
    return report;
  return std::nullopt;
}

void OtherAccountChild::stop() {
  if (pid_ > 0) {
    // SIGKILL and then waitpid, so no zombie remains; resetting both to -1 makes a second call, as
    // from the destructor, do nothing.
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (report_fd_ >= 0) close(report_fd_);
  pid_ = -1;
  report_fd_ = -1;
}

}  // namespace velmorant::testing
