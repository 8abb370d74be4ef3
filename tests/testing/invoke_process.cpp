/*
 * Starts the test harness, or another program, as a child with a chosen environment, input and
 * standard output, and collects what it prints. run_child does all the work. It builds argv and
 * the environment before fork and wires three pipes to the child's standard streams. In the child
 * it may make private mounts and change account. It then feeds the input and drains both outputs
 * in one poll loop until both reach end of file, and reaps the child. The public runners differ
 * only in the arguments, data folder and account they pass; invoke_line and find_answer build and
 * match lines of the harness protocol.
 */
#include "testing/invoke_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <expected>
#include <filesystem>
#include <optional>

#include "support/json_parse.hpp"
#include "support/json_write.hpp"
#include "testing/other_account.hpp"
#include "testing/temp_tree.hpp"

// The parent's environment, the base that child_environment starts from.
extern char** environ;

namespace velmorant::testing {
namespace {

// Splits at each newline; a final newline adds no empty entry, but an empty line between two
// newlines does: "a\n\nb\n" gives "a", "", "b".
std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// In the child, before it runs the program: only calls that are safe after fork.
bool become(const ChildAccount& account) {
  // Soft and hard limits take the same value, so the child cannot raise its own; the && means the
  // account is not changed when the limit cannot be set.
  const rlimit limit{account.max_processes, account.max_processes};
  return setrlimit(RLIMIT_NPROC, &limit) == 0 && become_account(account.uid) == AccountStep::none;
}

// Keyed by name, so a name repeated in environ keeps its last value, an entry without '=' is
// dropped, and the result comes out sorted by name; values in `extra` override inherited ones, and
// "\x01unset" removes the name instead.
std::vector<std::string> child_environment(const std::map<std::string, std::string>& extra) {
  std::map<std::string, std::string> merged;
  for (char** entry = environ; *entry; ++entry) {
    std::string text(*entry);
    auto eq = text.find('=');
    if (eq != std::string::npos) merged[text.substr(0, eq)] = text.substr(eq + 1);
  }
  for (const auto& [name, value] : extra) {
    if (value == "\x01unset") {
      merged.erase(name);
    } else {
      merged[name] = value;
    }
  }
  std::vector<std::string> out;
  for (const auto& [name, value] : merged) out.push_back(name + "=" + value);
  return out;
}

// Takes argv by value because execve needs writable char pointers; both pointer arrays are built
// before fork so the child only makes system calls up to execve.
InvokeRun run_child(std::vector<std::string> argv_text, const std::string& input,
                    const std::map<std::string, std::string>& extra,
                    const std::vector<BindMount>& bind_mounts,
                    const std::optional<ChildAccount>& account = std::nullopt,
                    ChildOutput output = ChildOutput::read) {
  std::vector<std::string> env_text = child_environment(extra);
  std::vector<char*> env_pointers;
  for (auto& entry : env_text) env_pointers.push_back(entry.data());
  env_pointers.push_back(nullptr);

  std::vector<char*> argv_pointers;
  for (auto& argument : argv_text) argv_pointers.push_back(argument.data());
  argv_pointers.push_back(nullptr);

  int in_pipe[2], out_pipe[2], err_pipe[2];
  // An empty run, with exit status -1 and no lines, when a pipe cannot be made.
  if (pipe(in_pipe) != 0 || pipe(out_pipe) != 0 || pipe(err_pipe) != 0) return {};
  pid_t child = fork();
  if (child == 0) {
    dup2(in_pipe[0], 0);
    dup2(out_pipe[1], 1);
    dup2(err_pipe[1], 2);
    // Every pipe end is closed once dup2 has copied it; a child that kept the write end of its own
    // input would never see end of file there.
    for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]}) close(fd);
    // Writes to standard output then fail on a bad descriptor.
    if (output == ChildOutput::closed) close(1);
    // /dev/full fails every write with ENOSPC, so a test can see how the child handles an output
    // error; status 127 if it cannot be set up.
    if (output == ChildOutput::full) {
      int full = open("/dev/full", O_WRONLY);
      if (full < 0 || dup2(full, 1) < 0) _exit(127);
      close(full);
    }
    // Mounts come before the change of account, which would lose the privilege to make them; a
    // non-null result is a failure, and 126 and kAccountRefused keep the two setup failures apart
    // from the program's own statuses.
    if (!bind_mounts.empty() && make_private_mounts(bind_mounts) != nullptr) _exit(126);
    if (account && !become(*account)) _exit(kAccountRefused);
    execve(argv_pointers[0], argv_pointers.data(), env_pointers.data());
    // Reached only when execve fails.
    _exit(127);
  }
  // Closes the child's ends so that end of file on the outputs comes once the child exits and its
  // copies close.
  close(in_pipe[0]);
  close(out_pipe[1]);
  close(err_pipe[1]);
  // A write to a child that closed its input then returns EPIPE instead of ending the test
  // process; the setting stays for the rest of the process.
  signal(SIGPIPE, SIG_IGN);
  // A write takes only what the pipe has room for: a blocking one of a long input would wait on a child that
  // waits in turn for its long answer to be read.
  fcntl(in_pipe[1], F_SETFL, fcntl(in_pipe[1], F_GETFL) | O_NONBLOCK);

  std::string out_text, err_text;
  std::size_t written = 0;
  bool in_open = true;
  // With no input the child sees end of file at once.
  if (input.empty()) {
    close(in_pipe[1]);
    in_open = false;
  }
  bool out_open = true, err_open = true;
  // Loops until both outputs reach end of file, whether or not all input was written; poll waits
  // without a time limit.
  while (out_open || err_open) {
    std::vector<pollfd> fds;
    if (in_open) fds.push_back({in_pipe[1], POLLOUT, 0});
    if (out_open) fds.push_back({out_pipe[0], POLLIN, 0});
    if (err_open) fds.push_back({err_pipe[0], POLLIN, 0});
    if (poll(fds.data(), fds.size(), -1) < 0) break;
    for (const pollfd& fd : fds) {
      if (fd.revents == 0) continue;
      if (fd.fd == in_pipe[1]) {
        ssize_t n = write(fd.fd, input.data() + written, input.size() - written);
        if (n > 0) written += static_cast<std::size_t>(n);
        // EAGAIN only means the pipe is full, and the next POLLOUT retries. Any other error, such
        // as EPIPE once the child stops reading, closes the end, and so does writing the last
        // byte, so the child sees end of file.
        if ((n < 0 && errno != EAGAIN) || written == input.size()) {
          close(in_pipe[1]);
          in_open = false;
        }
        continue;
      }
      char buffer[65536];
      ssize_t n = read(fd.fd, buffer, sizeof buffer);
      bool is_out = fd.fd == out_pipe[0];
      // Zero is end of file; that stream is closed and leaves the poll set.
      if (n <= 0) {
        close(fd.fd);
        (is_out ? out_open : err_open) = false;
      } else {
        (is_out ? out_text : err_text).append(buffer, static_cast<std::size_t>(n));
      }
    }
  }
  // Still open when the outputs ended before all input was taken.
  if (in_open) close(in_pipe[1]);
  int status = 0;
  waitpid(child, &status, 0);
  InvokeRun run;
  run.lines = split_lines(out_text);
  run.standard_error = std::move(err_text);
  // -1 when the child ended by a signal rather than by exit.
  run.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// A copy of the program in `folder`, both of them open to every user to enter and run.
std::expected<std::filesystem::path, std::string> copy_for_every_user(const std::filesystem::path& program,
                                                                      const TempTree& folder) {
  namespace fs = std::filesystem;
  // rwxr-xr-x: the other account needs search on the folder, and read and execute on the copy.
  constexpr fs::perms kEveryoneRunsIt = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                        fs::perms::others_read | fs::perms::others_exec;
  const fs::path copy = folder.root() / program.filename();
  std::error_code failed;
  // Each step runs only if the one before succeeded, and the first error's message is returned.
  fs::copy_file(program, copy, failed);
  if (!failed) fs::permissions(folder.root(), kEveryoneRunsIt, failed);
  if (!failed) fs::permissions(copy, kEveryoneRunsIt, failed);
  if (failed) return std::unexpected(failed.message());
  return copy;
}

// Each line with a newline after it, the last included; no lines give empty input, which run_child
// closes at once.
std::string input_text(const std::vector<std::string>& input_lines) {
  std::string input;
  for (const auto& line : input_lines) input += line + "\n";
  return input;
}

}  // namespace

InvokeRun run_invoke(const std::vector<std::string>& input_lines,
                     const std::map<std::string, std::string>& environment,
                     const std::vector<BindMount>& bind_mounts, const std::optional<ChildAccount>& account) {
  const std::string input = input_text(input_lines);
  // The harness opens the command bus's queue in the data folder; unless the test names one, that is a
  // private folder removed afterwards, so no run writes into the user's own data folder.
  std::map<std::string, std::string> extra = environment;
  std::optional<TempTree> private_data_home;
  // The optional is filled only when needed and outlives run_child, which reaps the child before
  // it returns, so the folder is removed after the child is done with it.
  if (!extra.contains("XDG_DATA_HOME")) extra["XDG_DATA_HOME"] = private_data_home.emplace().root().string();
  if (!account) return run_child({VELMORANT_INVOKE_PATH}, input, extra, bind_mounts);
  // Another account may not reach the build folder (a checkout in a private folder, say): it runs a copy
  // in a folder that every user may enter.
  TempTree reachable;
  // `reachable` likewise lives until the child has exited.
  auto copy = copy_for_every_user(VELMORANT_INVOKE_PATH, reachable);
  // A failed copy yields a run with the reason as standard error and status 127, as a failed
  // execve would.
  if (!copy) return InvokeRun{{}, "cannot copy the harness for another account: " + copy.error(), 127};
  return run_child({copy->string()}, input, extra, bind_mounts, account);
}

InvokeRun run_invoke_with(const std::vector<std::string>& arguments,
                          const std::vector<std::string>& input_lines, ChildOutput output) {
  // argv[0] is the path execve runs; the given arguments follow it.
  std::vector<std::string> argv{VELMORANT_INVOKE_PATH};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  // Always a fresh data folder; the rest of the environment is inherited unchanged, with no mounts
  // and no account.
  TempTree data_home;
  return run_child(argv, input_text(input_lines), {{"XDG_DATA_HOME", data_home.root().string()}}, {},
                   std::nullopt, output);
}

InvokeRun run_program(const std::vector<std::string>& argv,
                      const std::map<std::string, std::string>& environment,
                      const std::vector<BindMount>& bind_mounts) {
  // Empty input closes the child's standard input at once.
  return run_child(argv, "", environment, bind_mounts);
}

std::string invoke_line(const JsonValue& id, std::string_view command, const JsonValue& args) {
  // The id comes first in compact form, which find_answer relies on; the command is written as an
  // escaped JSON string.
  std::string line = "{\"id\":" + to_compact_text(id) + ",\"command\":";
  append_json_string(line, command);
  line += ",\"args\":" + to_compact_text(args) + "}";
  return line;
}

std::string find_answer(const InvokeRun& run, const JsonValue& id) {
  // The comma ends the id, so id 7 gives the prefix {"id":7, and does not match an answer to id
  // 70; the answer must also put its id first in compact form.
  std::string prefix = "{\"id\":" + to_compact_text(id) + ",";
  for (const auto& line : run.lines) {
    if (line.starts_with(prefix)) return line;
  }
  // No line matched, or there was no output at all.
  return "";
}

}  // namespace velmorant::testing
