#pragma once

// A child process that drops to another local account (uid and gid 65534, "nobody") and does one job as
// a program of another user on the same machine would: it tells the parent how far it got through a pipe,
// and is killed and reaped by stop(). Changing user needs root; a test that cannot have the other account
// skips with the reason the child's failure gives.

#include <sys/types.h>

#include <chrono>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace velmorant::testing {

inline constexpr unsigned kOtherAccount = 65534;

// Each step a child of another account may fail at, across the jobs.
enum class AccountStep {
  none,
  pipe,
  fork,
  setgroups,
  setgid,
  setuid,
  socket,
  bind,
  listen,
  connect,
  accept,
  make
};

// What the child writes to the report pipe: the step that failed with its errno, or none and a value (a
// port, say).
struct AccountReport {
  AccountStep failed_step = AccountStep::none;
  int error = 0;
  int value = 0;
};

// Why the child did not get as far as its first report: the step that failed with its errno, or none when
// it reported nothing within the bound.
struct AccountFailure {
  AccountStep step = AccountStep::none;
  int error = 0;
};

// "step: the errno's text", or `unreported` when the child said nothing.
std::string why_not_text(const AccountFailure& failure, std::string_view unreported);

// In a child after fork, so only system calls: leaves every group and becomes `uid` with the group of the
// same number; the step that failed, or none.
AccountStep become_account(unsigned uid);

// In the child's job: sends one report.
void send_report(int report_fd, const AccountReport& report);
// In the child's job: reports `step` as failed with the errno of now, and exits.
[[noreturn]] void fail_at(int report_fd, AccountStep step);

class OtherAccountChild {
 public:
  // Runs in the child as the other account with only the report pipe and the kept descriptor open; it may
  // use only system calls (the parent may run threads), and its first report ends the parent's start().
  using Job = std::function<void(int report_fd)>;

  OtherAccountChild() = default;
  OtherAccountChild(const OtherAccountChild&) = delete;
  OtherAccountChild& operator=(const OtherAccountChild&) = delete;
  ~OtherAccountChild() { stop(); }

  // Once per child: the value of the job's first report, or why it did not come.
  std::expected<int, AccountFailure> start(const Job& job, int keep_fd = -1);
  // A further report without a failed step within the bound.
  bool reported_again(std::chrono::milliseconds bound);
  void stop();

 private:
  std::optional<AccountReport> next_report(std::chrono::milliseconds bound);

  pid_t pid_ = -1;
  int report_fd_ = -1;
};

}  // namespace velmorant::testing
