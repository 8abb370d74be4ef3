#pragma once

// What a run of the agent's window needs around it, for the window tests and the window benchmark: child
// processes in groups of their own, Xvfb, servers on fixed or free loopback ports, and the environment the
// agent runs in.

#include <httplib.h>
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "testing/other_account.hpp"

namespace velmorant::testing {

// Waits, within a bound, until `done` holds; answers whether it did.
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds bound);

// An HTTP/1.1 response that closes its connection, for the servers of raw sockets.
std::string http_response(const char* status, const std::string& type, const std::string& body);
// Writes all of `data` to `fd`, or as much as it takes before an error; only system calls, so a child of a
// process that runs threads may call it.
void write_all(int fd, const char* data, std::size_t size);
// A TCP socket on 127.0.0.1 with SO_REUSEADDR that listens on `port` (0: a free one), or that is connected
// to it; else the step that failed, with errno kept. Only system calls.
std::expected<int, AccountStep> loopback_socket(int port, bool listening);
// Reads the head of one HTTP request from `client` into `buffer`, up to its blank line or the buffer's
// end, waiting at most `bound_ms` for each read; how many bytes it read. Only system calls.
std::size_t read_request_head(int client, char* buffer, std::size_t size, int bound_ms);
// Whether the `have` bytes of a request read begin with `start` ("GET /path ").
bool request_starts_with(const char* request, std::size_t have, const std::string& start);

// A child process in its own process group, ended with that group unless it has exited.
class ChildProcess {
 public:
  ChildProcess() = default;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess() { stop(); }

  // Its standard output and error go to `log`; `keep_fd` stays open in it.
  bool start(const std::vector<std::string>& argv, const std::map<std::string, std::string>& environment,
             const std::filesystem::path& log, int keep_fd = -1);
  // The exit status once the process has exited within the bound.
  std::optional<int> wait_exit(std::chrono::milliseconds bound);
  void stop();
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
};

// What a child of the session wrote to its log (or any other file): empty when there is none yet.
std::string read_text(const std::filesystem::path& path);

// Xvfb on a display number it picks itself; none when it cannot start.
std::optional<std::string> start_xvfb(ChildProcess& xvfb, const std::filesystem::path& log);

// An HTTP server listening on 127.0.0.1 on a thread of its own: on `port`, or on a free one for 0. The
// development address is fixed and another run may hold it for a while: port() is -1 when it stays taken.
class ServerThread {
 public:
  ServerThread(httplib::Server& server, int port);
  ~ServerThread();
  ServerThread(const ServerThread&) = delete;
  ServerThread& operator=(const ServerThread&) = delete;
  int port() const { return port_; }

 private:
  httplib::Server& server_;
  int port_ = -1;
  std::thread thread_;
};

// A page that OtherUserServer answers a GET of its path with.
struct ServedPage {
  std::string type;
  std::string body;
};

// An HTTP server of another local account (uid and gid 65534, "nobody"), as a program of another user on
// the same machine would run: a child process that listens on 127.0.0.1:`port` (0: a free one) and answers
// a GET of each path in `pages` with that page, any other request with 404, one connection at a time,
// and counts the requests of each page. Changing user needs root; why_not() says why it did not start.
class OtherUserServer {
 public:
  OtherUserServer() = default;
  OtherUserServer(const OtherUserServer&) = delete;
  OtherUserServer& operator=(const OtherUserServer&) = delete;
  ~OtherUserServer();

  // Once per server.
  bool start(int port, const std::map<std::string, ServedPage>& pages);
  int port() const { return port_; }
  const std::string& why_not() const { return why_not_; }
  // How many requests of `path` it has answered.
  unsigned requests(const std::string& path) const;
  void stop();

 private:
  OtherAccountChild child_;
  int port_ = -1;
  std::string why_not_;
  std::vector<std::string> paths_;
  std::atomic<unsigned>* answered_ = nullptr;  // one count per path, shared with the child
  std::size_t answered_bytes_ = 0;
};

// Held by one window run at a time: they all need 127.0.0.1:1420 to themselves. An abstract socket name
// belongs to the network namespace, as the port does, and is released when the process ends.
class DevelopmentAddressLock {
 public:
  DevelopmentAddressLock() = default;
  DevelopmentAddressLock(const DevelopmentAddressLock&) = delete;
  DevelopmentAddressLock& operator=(const DevelopmentAddressLock&) = delete;
  ~DevelopmentAddressLock();
  bool acquire(std::chrono::milliseconds bound);

 private:
  int fd_ = -1;
};

// The address of the session bus of the desktop session under `root`: a socket in that folder.
std::string session_bus_address(const std::filesystem::path& root);

// The session bus of the desktop session under `root`, owned by the test: dbus-daemon as a child in a group
// of its own, ended with that group. It starts no service on request (no accessibility bus, no settings
// daemon), so nothing it started can outlive it; a bus that GLib would start by itself (dbus-launch) forks
// away and runs on after the test.
class SessionBus {
 public:
  // Listening at session_bus_address(root) once this answers true.
  bool start(const std::filesystem::path& root, const std::filesystem::path& log);
  void stop() { daemon_.stop(); }

 private:
  ChildProcess daemon_;
};

// The processes that carry the mark of the desktop session under `root` in the environment they started
// with: every process of the session has it, whoever started it.
std::vector<pid_t> session_processes(const std::filesystem::path& root);
// Each process's id and command line, for a failure message.
std::string describe_processes(const std::vector<pid_t>& processes);

// The environment the agent's window runs in: the display, a home and XDG folders under `root` (home,
// data, config, cache, state, runtime), the session bus under `root` (none when no SessionBus runs there:
// GLib then starts none of its own), the session's mark, the fake service API on `api_port`, no
// accessibility bridge, and the sanitizers' options of this process.
std::map<std::string, std::string> agent_environment(const std::string& display,
                                                     const std::filesystem::path& root, int api_port);

}  // namespace velmorant::testing
