#pragma once

// velmorant-invoke as a child of the benchmark, talked to line by line, and what /proc says of it.

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

extern char** environ;

namespace velmorant::bench {

class InvokeChild {
 public:
  // Starts the harness, or another program at `path` that answers lines as it does, with the benchmark's
  // own environment; its errors go to the benchmark's.
  explicit InvokeChild(const char* path = VELMORANT_INVOKE_PATH) { start(path, environ); }
  // The same with an environment of its own.
  explicit InvokeChild(const std::map<std::string, std::string>& environment,
                       const char* path = VELMORANT_INVOKE_PATH) {
    std::vector<std::string> entries;
    for (const auto& [name, value] : environment) entries.push_back(name + "=" + value);
    std::vector<char*> pointers;
    for (std::string& entry : entries) pointers.push_back(entry.data());
    pointers.push_back(nullptr);
    start(path, pointers.data());
  }
  // Ends its input, which ends the harness, and waits for it.
  ~InvokeChild() {
    close(in_);
    close(out_);
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
  }
  InvokeChild(const InvokeChild&) = delete;
  InvokeChild& operator=(const InvokeChild&) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }

  // Whether the harness runs and has answered a first trivial call: its start-up is then behind it.
  bool answers_health() {
    if (!started()) return false;
    send_line(R"({"id":0,"command":"health","args":{}})");
    return read_line().find("\"ok\":") != std::string::npos;
  }

  void send_line(const std::string& line) {
    const std::string text = line + "\n";
    std::size_t written = 0;
    while (written < text.size()) {
      const ssize_t n = write(in_, text.data() + written, text.size() - written);
      if (n <= 0) return;
      written += static_cast<std::size_t>(n);
    }
  }

  // The next answer line, or what came before the harness ended.
  std::string read_line() { return std::string(next_line()); }

  // Sends the line and reads its answer.
  std::string call(const std::string& line) {
    send_line(line);
    return read_line();
  }

  // The same as a view into a buffer kept from line to line, valid until the next read: a timed answer
  // then costs the reader no fresh pages once the buffer has grown to its size.
  std::string_view next_line() {
    pending_.erase(0, consumed_);
    consumed_ = 0;
    std::size_t searched = 0;
    std::size_t end;
    while ((end = pending_.find('\n', searched)) == std::string::npos) {
      searched = pending_.size();
      ssize_t n = 0;
      pending_.resize_and_overwrite(searched + kReadBytes, [&](char* data, std::size_t) {
        n = read(out_, data + searched, kReadBytes);
        return searched + static_cast<std::size_t>(std::max<ssize_t>(n, 0));
      });
      if (n <= 0) {
        consumed_ = pending_.size();
        return pending_;
      }
    }
    consumed_ = end + 1;
    return std::string_view(pending_).substr(0, end);
  }

 private:
  static constexpr std::size_t kReadBytes = 65536;

  void start(const char* path, char** environment) {
    int to_child[2], from_child[2];
    if (pipe(to_child) != 0 || pipe(from_child) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, to_child[0], 0);
    posix_spawn_file_actions_adddup2(&actions, from_child[1], 1);
    posix_spawn_file_actions_addclose(&actions, to_child[1]);
    posix_spawn_file_actions_addclose(&actions, from_child[0]);
    std::string program = path;
    char* argv[] = {program.data(), nullptr};
    const int spawned = posix_spawn(&pid_, path, &actions, nullptr, argv, environment);
    posix_spawn_file_actions_destroy(&actions);
    close(to_child[0]);
    close(from_child[1]);
    in_ = to_child[1];
    out_ = from_child[0];
    if (spawned != 0) pid_ = -1;
  }

  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  // What has been read; its first consumed_ bytes are the line last handed out.
  std::string pending_;
  std::size_t consumed_ = 0;
};

// A size field of /proc/<pid>/status ("VmRSS", "VmHWM"), in bytes; -1 when the process has none.
inline long status_bytes(pid_t pid, std::string_view field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  const std::string prefix = std::string(field) + ":";
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(prefix, 0) == 0) return std::stol(line.substr(prefix.size())) * 1024;
  return -1;
}

// The minor page faults the process has taken: each is a page touched for the first time.
inline long minor_faults(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // The command name in parentheses may hold blanks; the fields after it are plain numbers.
  std::istringstream fields(text.substr(text.rfind(')') + 1));
  std::string field;
  // state, ppid, pgrp, session, tty_nr, tpgid and flags come first
  for (int i = 0; i < 8; ++i) fields >> field;
  return std::stol(field);
}

// One "scan_metadata" call line of the harness.
inline std::string scan_line(int id, const std::string& endpoint) {
  return "{\"id\":" + std::to_string(id) +
         ",\"command\":\"scan_metadata\",\"args\":{\"request\":{\"endpoint\":\"" + endpoint +
         "\",\"timeoutMs\":120000}}}";
}

}  // namespace velmorant::bench
