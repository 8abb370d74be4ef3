#pragma once

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace velmorant::testing {

// An HTTP server on 127.0.0.1 and a free port, listening on a thread of its own from construction to
// destruction. Routes are added through server() before the first request arrives.
class LoopbackHttpServer {
 public:
  LoopbackHttpServer() {
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // stop() is a no-op until the loop runs, so the destructor could otherwise wait for ever.
    for (int i = 0; i < 5000 && !server_.is_running(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds{1});
  }
  ~LoopbackHttpServer() {
    release_waiters();
    server_.stop();
    thread_.join();
  }
  LoopbackHttpServer(const LoopbackHttpServer&) = delete;
  LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

  httplib::Server& server() { return server_; }
  int port() const { return port_; }
  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }

  // For handlers that must not answer: blocks until the server stops, and never longer than the bound.
  void wait_until_released(std::chrono::seconds bound = std::chrono::seconds{20}) {
    std::unique_lock lock{mutex_};
    released_cv_.wait_for(lock, bound, [this] { return released_; });
  }

 private:
  void release_waiters() {
    {
      std::lock_guard lock{mutex_};
      released_ = true;
    }
    released_cv_.notify_all();
  }

  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable released_cv_;
  bool released_ = false;
};

}  // namespace velmorant::testing
