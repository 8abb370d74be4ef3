/*
 * Brings up the processes a window test runs among, and tears them down. Programs such as Xvfb and
 * dbus-daemon are forked into process groups of their own, with their output sent to a log, and
 * each reports its first line through a pipe. An HTTP server runs on a thread of this process. A
 * server of another account is forked and answers fixed pages over raw sockets, keeping its
 * request counts in shared anonymous memory so the parent can read them. Every process of a
 * session carries one environment variable naming the session folder, so session_processes can
 * find any that outlive their parent by scanning /proc.
 */
#include "testing/desktop_session.hpp"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <new>
#include <sstream>

namespace velmorant::testing {

using namespace std::chrono_literals;

namespace {

// The variable that marks every process of one desktop session, its folder the value.
constexpr const char* kSessionMark = "VELMORANT_TEST_SESSION";

// True only if the whole text went out in one write and the close succeeded. A short write counts
// as failure and is not retried. Mode 0600 applies only when the file is created.
bool write_file(const std::filesystem::path& path, const std::string& text) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  return close(fd) == 0 && written;
}

// The first line a child writes to `fd`, without its end, within the bound; none when it writes none.
std::optional<std::string> read_line(int fd, int bound_ms) {
  std::string line;
  pollfd ready{fd, POLLIN, 0};
  char buffer[256];
  // The bound applies to each wait, not to the whole read, so a child that trickles bytes without
  // a newline keeps the loop going longer.
  while (poll(&ready, 1, bound_ms) > 0) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    // End of file means every writer has closed. The caller must already have closed its own copy
    // of the write end, or this would never come.
    if (n <= 0) break;
    line.append(buffer, static_cast<std::size_t>(n));
    if (line.find('\n') != std::string::npos) break;
  }
  const std::size_t end = line.find('\n');
  // Text without a newline, such as a number cut off at the bound, counts as no line at all. Bytes
  // after the first newline are dropped.
  if (end == std::string::npos) return std::nullopt;
  line.resize(end);
  return line;
}

// One page the forked server answers. The count lives in shared memory, so increments the child
// makes are seen by the parent.
struct Route {
  std::string request_start;  // "GET /path "
  std::string response;
  std::atomic<unsigned>* answered;  // shared with the parent
};

// The job: only system calls, in the child of a process that may run threads.
[[noreturn]] void serve_pages(int report_fd, int port, const std::vector<Route>& routes,
                              const std::string& not_found) {
  const std::expected<int, AccountStep> listening = loopback_socket(port, true);
  // A setup failure is reported through report_fd as the step that failed, instead of a port.
  if (!listening) fail_at(report_fd, listening.error());
  const int listener = *listening;
  sockaddr_in address{};
  socklen_t length = sizeof address;
  // The port is read back from the socket, so a request for port 0 reports the port the kernel
  // chose.
  getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  send_report(report_fd, {AccountStep::none, 0, ntohs(address.sin_port)});
  close(report_fd);

  // A head longer than 16 KiB is cut at the buffer's end; matching needs only its first bytes.
  char request[16384];
  for (;;) {
    int client = accept(listener, nullptr, nullptr);
    // A failed accept is retried at once. The loop never exits, so the process ends only by a
    // signal.
    if (client < 0) continue;
    // The whole head is read first: a close with bytes unread would reset the connection under the answer.
    const std::size_t have = read_request_head(client, request, sizeof request, 2000);
    const std::string* response = &not_found;
    // Each prefix ends in a space, so a request matches only the route of its exact path. A
    // request that matches none gets the 404.
    for (const Route& route : routes) {
      if (request_starts_with(request, have, route.request_start)) {
        response = &route.response;
        route.answered->fetch_add(1);
      }
    }
    write_all(client, response->data(), response->size());
    // The client closes first, as the answer asks: an end that closes first is left waiting for a minute,
    // and the port could not be bound again by the next server until it is gone.
    pollfd readable{client, POLLIN, 0};
    // Drains until the client closes (read returns 0), errs, or stays silent for two seconds.
    while (poll(&readable, 1, 2000) > 0 && read(client, request, sizeof request) > 0) {
    }
    // A zero linger makes close send a reset, so this end keeps no TIME_WAIT even when the client
    // did not close first.
    linger reset{1, 0};
    setsockopt(client, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    close(client);
  }
}

}  // namespace

// Content-Length is the body's byte count: the body "not found" gives 9.
std::string http_response(const char* status, const std::string& type, const std::string& body) {
  return std::string("HTTP/1.1 ") + status + "\r\nContent-Type: " + type +
         "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

// EINTR is retried. Any other error, or a write of zero bytes, stops with the rest unwritten.
void write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

std::expected<int, AccountStep> loopback_socket(int port, bool listening) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return std::unexpected(AccountStep::socket);
  int on = 1;
  // SO_REUSEADDR lets a listener bind a port whose earlier connections still sit in TIME_WAIT.
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const auto* raw = reinterpret_cast<const sockaddr*>(&address);
  AccountStep failed = AccountStep::none;
  // Connecting and listening share the setup above. Only the last steps differ, and `failed` names
  // the first one that went wrong.
  if (!listening) {
    if (connect(fd, raw, sizeof address) != 0) failed = AccountStep::connect;
  } else if (bind(fd, raw, sizeof address) != 0) {
    failed = AccountStep::bind;
  } else if (listen(fd, 16) != 0) {
    failed = AccountStep::listen;
  }
  if (failed == AccountStep::none) return fd;
  // close may change errno, so the failed step's error is saved and put back for the caller.
  const int error = errno;
  close(fd);
  errno = error;
  return std::unexpected(failed);
}

std::size_t read_request_head(int client, char* buffer, std::size_t size, int bound_ms) {
  std::size_t have = 0;
  pollfd readable{client, POLLIN, 0};
  // Stops at the blank line, at a full buffer, after a silent wait past the bound, or when the
  // client closes or errs. The blank line is searched over all bytes read so far on each round.
  while (have < size && !memmem(buffer, have, "\r\n\r\n", 4) && poll(&readable, 1, bound_ms) > 0) {
    const ssize_t n = read(client, buffer + have, size - have);
    if (n <= 0) break;
    have += static_cast<std::size_t>(n);
  }
  return have;
}

bool request_starts_with(const char* request, std::size_t have, const std::string& start) {
  // A read shorter than the prefix never matches: 5 bytes against "GET /x " (7 bytes) fail.
  return have >= start.size() && std::memcmp(request, start.data(), start.size()) == 0;
}

bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds bound) {
  // The condition is checked before the deadline, so one that already holds returns true even with
  // a zero bound. Otherwise it is polled every 50 ms, and its last check may come up to 50 ms past
  // the bound.
  auto deadline = std::chrono::steady_clock::now() + bound;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(50ms);
  }
  return true;
}

bool ChildProcess::start(const std::vector<std::string>& argv,
                         const std::map<std::string, std::string>& environment,
                         const std::filesystem::path& log, int keep_fd) {
  // Every string and pointer for execve is built before fork, so the child only makes system calls
  // on memory already set up. The environment is exactly the given map; nothing is inherited.
  std::vector<std::string> env_text;
  for (const auto& [name, value] : environment) env_text.push_back(name + "=" + value);
  std::vector<char*> args, env;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (auto& e : env_text) env.push_back(e.data());
  env.push_back(nullptr);
  pid_ = fork();
  if (pid_ < 0) return false;
  if (pid_ == 0) {
    // Parent and child both set the group, so it exists whichever runs first, and stop can signal
    // the whole group.
    setpgid(0, 0);
    int out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (out >= 0) {
      dup2(out, 1);
      dup2(out, 2);
    }
    int devnull = open("/dev/null", O_RDONLY);
    if (devnull >= 0) dup2(devnull, 0);
    // Closes descriptors 3 through 1023 except keep_fd, so the child holds no pipe or socket ends
    // of this process.
    for (int fd = 3; fd < 1024; ++fd) {
      if (fd != keep_fd) close(fd);
    }
    // execve does no PATH search, so argv[0] must be a full path. Exit code 127 marks an exec that
    // failed.
    execve(args[0], args.data(), env.data());
    _exit(127);
  }
  setpgid(pid_, pid_);
  return true;
}

std::optional<int> ChildProcess::wait_exit(std::chrono::milliseconds bound) {
  std::optional<int> status;
  wait_until(
      [&] {
        int raw = 0;
        // WNOHANG keeps each poll from blocking. A killed child reports 128 plus its signal, as a
        // shell does: SIGKILL gives 137.
        if (pid_ > 0 && waitpid(pid_, &raw, WNOHANG) == pid_) {
          status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
          // A pid of -1 marks the child as reaped, so a later stop signals nothing.
          pid_ = -1;
        }
        return status.has_value();
      },
      bound);
  return status;
}

void ChildProcess::stop() {
  if (pid_ <= 0) return;
  // The negative pid signals the whole group, including children that stayed in it. waitpid then
  // reaps only the leader.
  kill(-pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

std::string read_text(const std::filesystem::path& path) {
  // A file that cannot be opened yields an empty string.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::optional<std::string> start_xvfb(ChildProcess& xvfb, const std::filesystem::path& log) {
  if (access("/usr/bin/Xvfb", X_OK) != 0) return std::nullopt;
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return std::nullopt;
  // With -displayfd, Xvfb picks a free display itself and writes its number and a newline to the
  // given descriptor, which start keeps open in the child.
  bool started = xvfb.start({"/usr/bin/Xvfb", "-displayfd", std::to_string(pipe_fds[1]), "-screen", "0",
                             "1600x1000x24", "-nolisten", "tcp"},
                            {{"PATH", "/usr/bin:/bin"}}, log, pipe_fds[1]);
  // The parent's write end is closed so that an Xvfb that dies without writing gives end of file
  // at once, not a wait for the full bound.
  close(pipe_fds[1]);
  std::optional<std::string> number = started ? read_line(pipe_fds[0], 15000) : std::nullopt;
  close(pipe_fds[0]);
  while (number && !number->empty() && number->back() == ' ') number->pop_back();
  if (!number || number->empty()) return std::nullopt;
  return ":" + *number;
}

ServerThread::ServerThread(httplib::Server& server, int port) : server_(server) {
  if (port == 0) {
    // On failure the port is not positive, and no thread starts.
    port_ = server.bind_to_any_port("127.0.0.1");
  } else {
    // A fixed port is retried every 50 ms for up to two minutes while another run releases it.
    bool bound = wait_until([&] { return server.bind_to_port("127.0.0.1", port); }, 120s);
    port_ = bound ? port : -1;
  }
  if (port_ > 0) {
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // A stop before the loop runs would be lost and leave the loop running.
    wait_until([this] { return server_.is_running(); }, 10s);
  }
}

ServerThread::~ServerThread() {
  // stop comes before join because listen_after_bind blocks until the server is stopped.
  server_.stop();
  if (thread_.joinable()) thread_.join();
}

bool OtherUserServer::start(int port, const std::map<std::string, ServedPage>& pages) {
  // One count per page, in memory that the child shares.
  answered_bytes_ = std::max<std::size_t>(1, pages.size()) * sizeof(std::atomic<unsigned>);
  // MAP_SHARED keeps one copy across the fork, so the parent sees the child's increments; private
  // memory would be copied on write.
  void* shared = mmap(nullptr, answered_bytes_, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (shared == MAP_FAILED) {
    why_not_ = std::string("mmap: ") + std::strerror(errno);
    return false;
  }
  answered_ = static_cast<std::atomic<unsigned>*>(shared);
  std::vector<Route> routes;
  for (const auto& [path, page] : pages) {
    // Each count is built in place at the index its path gets in paths_, so requests() finds it by
    // position.
    auto* count = new (answered_ + paths_.size()) std::atomic<unsigned>(0);
    paths_.push_back(path);
    routes.push_back({"GET " + path + " ", http_response("200 OK", page.type, page.body), count});
  }
  const std::string not_found = http_response("404 Not Found", "text/plain", "not found");
  auto listening = child_.start([&](int report_fd) { serve_pages(report_fd, port, routes, not_found); });
  if (!listening) {
    why_not_ = why_not_text(listening.error(), "the server of another user did not report");
    return false;
  }
  port_ = *listening;
  return true;
}

unsigned OtherUserServer::requests(const std::string& path) const {
  auto found = std::ranges::find(paths_, path);
  // A path never given to start counts 0.
  return found == paths_.end() ? 0 : answered_[found - paths_.begin()].load();
}

void OtherUserServer::stop() {
  child_.stop();
  port_ = -1;
}

OtherUserServer::~OtherUserServer() {
  stop();
  if (answered_) munmap(answered_, answered_bytes_);
}

bool DevelopmentAddressLock::acquire(std::chrono::milliseconds bound) {
  // SOCK_CLOEXEC keeps programs this process execs from inheriting the socket, and with it the
  // name.
  fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) return false;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const char name[] = "velmorant-window-test-1420";
  // The zeroed address leaves sun_path[0] at zero, which puts the name in the abstract namespace.
  // The length covers only the name's bytes, because any zeros after it would count as part of the
  // name.
  std::memcpy(address.sun_path + 1, name, sizeof name - 1);
  auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + sizeof name - 1);
  // bind fails while another process holds the name, and is retried every 50 ms until the bound.
  return wait_until([&] { return bind(fd_, reinterpret_cast<const sockaddr*>(&address), length) == 0; },
                    bound);
}

DevelopmentAddressLock::~DevelopmentAddressLock() {
  if (fd_ >= 0) close(fd_);
}

std::map<std::string, std::string> agent_environment(const std::string& display,
                                                     const std::filesystem::path& root, int api_port) {
  // Of this process's own environment, only the sanitizer options below are carried over, so the
  // agent's folders and bus are only those under root.
  std::map<std::string, std::string> env = {
      {"PATH", "/usr/local/bin:/usr/bin:/bin"},
      {"DISPLAY", display},
      {"HOME", (root / "home").string()},
      {"XDG_DATA_HOME", (root / "data").string()},
      {"XDG_CONFIG_HOME", (root / "config").string()},
      {"XDG_CACHE_HOME", (root / "cache").string()},
      {"XDG_STATE_HOME", (root / "state").string()},
      {"XDG_RUNTIME_DIR", (root / "runtime").string()},
      {"XDG_DATA_DIRS", "/usr/share"},
      {"XDG_CONFIG_DIRS", "/etc/xdg"},
      {"NO_AT_BRIDGE", "1"},
      {"GDK_BACKEND", "x11"},
      {"VELMORANT_API_BASE_URL", "http://127.0.0.1:" + std::to_string(api_port) + "/api"},
      {"VELMORANT_AGENT_ID", "agent-e2e"},
      {"VELMORANT_TENANT_ID", "tenant-e2e"},
  };
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
    if (const char* value = std::getenv(name)) env[name] = value;
  }
  // Set, so that GLib never starts a bus of its own.
  env["DBUS_SESSION_BUS_ADDRESS"] = session_bus_address(root);
  // session_processes looks for this mark in each process's starting environment.
  env[kSessionMark] = root.string();
  return env;
}

std::string session_bus_address(const std::filesystem::path& root) {
  return "unix:path=" + (root / "session-bus").string();
}

bool SessionBus::start(const std::filesystem::path& root, const std::filesystem::path& log) {
  if (access("/usr/bin/dbus-daemon", X_OK) != 0) return false;
  // No service folders: a name that nobody owns is never started on request.
  const std::filesystem::path config = root / "session-bus.conf";
  if (!write_file(config,
                  "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                  " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                  "<busconfig>\n"
                  "  <type>session</type>\n"
                  "  <listen>" +
                      session_bus_address(root) +
                      "</listen>\n"
                      "  <auth>EXTERNAL</auth>\n"
                      "  <policy context=\"default\">\n"
                      "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                      "    <allow eavesdrop=\"true\"/>\n"
                      "    <allow own=\"*\"/>\n"
                      "  </policy>\n"
                      "</busconfig>\n"))
    return false;
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return false;
  // --print-address writes the bus address to the pipe. The mark lets session_processes find the
  // daemon too.
  bool started = daemon_.start({"/usr/bin/dbus-daemon", "--config-file=" + config.string(), "--nofork",
                                "--print-address=" + std::to_string(pipe_fds[1])},
                               {{"PATH", "/usr/bin:/bin"}, {kSessionMark, root.string()}}, log, pipe_fds[1]);
  close(pipe_fds[1]);
  // The address is printed once the bus listens.
  bool listening = started && read_line(pipe_fds[0], 15000).has_value();
  close(pipe_fds[0]);
  // A daemon that did not report within 15 s is killed with its group, so no half-started bus is
  // left.
  if (!listening) daemon_.stop();
  return listening;
}

std::string describe_processes(const std::vector<pid_t>& processes) {
  std::string text;
  for (pid_t pid : processes) {
    std::string command;
    // cmdline separates arguments with zero bytes, which become spaces below. Only its first 512
    // bytes are read, and a process that is gone shows an empty command.
    const int fd = open(("/proc/" + std::to_string(pid) + "/cmdline").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
      char buffer[512];
      const ssize_t n = read(fd, buffer, sizeof buffer);
      if (n > 0) command.assign(buffer, static_cast<std::size_t>(n));
      close(fd);
    }
    std::ranges::replace(command, '\0', ' ');
    text += "\n  " + std::to_string(pid) + " " + command;
  }
  return text;
}

std::vector<pid_t> session_processes(const std::filesystem::path& root) {
  // Compared against whole entries, so a folder whose path merely begins with root's does not
  // match.
  const std::string mark = std::string(kSessionMark) + "=" + root.string();
  std::vector<pid_t> found;
  DIR* processes = opendir("/proc");
  if (!processes) return found;
  while (const dirent* entry = readdir(processes)) {
    const std::string_view name = entry->d_name;
    // Only all-digit names under /proc are processes.
    if (name.empty() || !std::ranges::all_of(name, [](char c) { return c >= '0' && c <= '9'; })) continue;
    // A process that ended meanwhile, or a zombie, has no environment left to read.
    const int fd = open(("/proc/" + std::string(name) + "/environ").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    std::string environment;
    char buffer[4096];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;)
      environment.append(buffer, static_cast<std::size_t>(n));
    close(fd);
    std::string_view rest = environment;
    while (!rest.empty()) {
      // The last entry may lack its zero byte; min keeps end within the text.
      const std::size_t end = std::min(rest.find('\0'), rest.size());
      if (rest.substr(0, end) == mark) {
        // Each process is listed once, at its first matching entry.
        found.push_back(static_cast<pid_t>(std::stol(std::string(name))));
        break;
      }
      rest.remove_prefix(std::min(end + 1, rest.size()));
    }
  }
  closedir(processes);
  return found;
}

}  // namespace velmorant::testing
