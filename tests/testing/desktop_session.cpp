#include "testing/desktop_session.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace velmorant::testing {

using namespace std::chrono_literals;

bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds bound) {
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
    setpgid(0, 0);
    int out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (out >= 0) {
      dup2(out, 1);
      dup2(out, 2);
    }
    int devnull = open("/dev/null", O_RDONLY);
    if (devnull >= 0) dup2(devnull, 0);
    for (int fd = 3; fd < 1024; ++fd) {
      if (fd != keep_fd) close(fd);
    }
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
        if (pid_ > 0 && waitpid(pid_, &raw, WNOHANG) == pid_) {
          status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
          pid_ = -1;
        }
        return status.has_value();
      },
      bound);
  return status;
}

void ChildProcess::stop() {
  if (pid_ <= 0) return;
  kill(-pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

std::optional<std::string> start_xvfb(ChildProcess& xvfb, const std::filesystem::path& log) {
  if (access("/usr/bin/Xvfb", X_OK) != 0) return std::nullopt;
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return std::nullopt;
  bool started = xvfb.start({"/usr/bin/Xvfb", "-displayfd", std::to_string(pipe_fds[1]), "-screen", "0",
                             "1600x1000x24", "-nolisten", "tcp"},
                            {{"PATH", "/usr/bin:/bin"}}, log, pipe_fds[1]);
  close(pipe_fds[1]);
  std::string number;
  if (started) {
    pollfd ready{pipe_fds[0], POLLIN, 0};
    char buffer[32];
    while (poll(&ready, 1, 15000) > 0) {
      ssize_t n = read(pipe_fds[0], buffer, sizeof buffer);
      if (n <= 0) break;
      number.append(buffer, static_cast<std::size_t>(n));
      if (number.find('\n') != std::string::npos) break;
    }
  }
  close(pipe_fds[0]);
  while (!number.empty() && (number.back() == '\n' || number.back() == ' ')) number.pop_back();
  if (number.empty()) return std::nullopt;
  return ":" + number;
}

ServerThread::ServerThread(httplib::Server& server, int port) : server_(server) {
  if (port == 0) {
    port_ = server.bind_to_any_port("127.0.0.1");
  } else {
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
  server_.stop();
  if (thread_.joinable()) thread_.join();
}

bool DevelopmentAddressLock::acquire(std::chrono::milliseconds bound) {
  fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) return false;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const char name[] = "velmorant-window-test-1420";
  std::memcpy(address.sun_path + 1, name, sizeof name - 1);
  auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + sizeof name - 1);
  return wait_until([&] { return bind(fd_, reinterpret_cast<const sockaddr*>(&address), length) == 0; },
                    bound);
}

DevelopmentAddressLock::~DevelopmentAddressLock() {
  if (fd_ >= 0) close(fd_);
}

std::map<std::string, std::string> agent_environment(const std::string& display,
                                                     const std::filesystem::path& root, int api_port) {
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
      {"no_proxy", "*"},
      {"NO_PROXY", "*"},
  };
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
    if (const char* value = std::getenv(name)) env[name] = value;
  }
  if (access("/usr/bin/dbus-run-session", X_OK) != 0)
    env["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=/nonexistent";
  return env;
}

}  // namespace velmorant::testing
