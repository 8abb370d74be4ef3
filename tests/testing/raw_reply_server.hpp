#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace velmorant::testing {

// What the server does with one request: writes these bytes as they are (none: it answers nothing), then
// closes the connection or keeps it open for the connection's next request.
struct RawAnswer {
  std::string bytes;
  bool keep_open = false;
};

// A TCP server on 127.0.0.1 that reads each request whole (its head and the body that its Content-Length
// declares) and writes an answer as it is (malformed HTTP included). It serves one connection at a time
// and stops with its destructor.
class RawReplyServer {
 public:
  // Answers the n-th request that arrives (counted from 0 over every connection), whose head is given,
  // with script(n, head).
  using Script = std::function<RawAnswer(int request_number, std::string_view head)>;

  explicit RawReplyServer(Script script) : script_(std::move(script)) {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener_, 8) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      return;
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  // Answers every connection's request with the same bytes and then closes it.
  explicit RawReplyServer(std::string reply)
      : RawReplyServer([reply = std::move(reply)](int, std::string_view) {
          return RawAnswer{reply, false};
        }) {}
  ~RawReplyServer() {
    stopping_ = true;
    if (thread_.joinable()) thread_.join();
    close(listener_);
  }
  RawReplyServer(const RawReplyServer&) = delete;
  RawReplyServer& operator=(const RawReplyServer&) = delete;

  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  // How many requests have been read whole so far.
  int requests() const { return requests_; }

 private:
  void serve() {
    while (!stopping_) {
      pollfd ready{listener_, POLLIN, 0};
      if (poll(&ready, 1, 50) <= 0) continue;
      const int connection = accept(listener_, nullptr, nullptr);
      if (connection < 0) continue;
      std::string received;
      while (!stopping_) {
        const auto head = read_request(connection, received);
        if (!head) break;
        const RawAnswer answer = script_(requests_++, *head);
        if (!write_all(connection, answer.bytes) || !answer.keep_open) break;
      }
      close(connection);
    }
  }

  // The head of the next request, once it and its declared body are in; none when the connection ends or
  // stays silent for a second first. What follows the request stays in `received`.
  std::optional<std::string> read_request(int connection, std::string& received) {
    std::size_t head_end = std::string::npos;
    std::size_t request_end = std::string::npos;
    for (int reads = 0; reads < 1000; ++reads) {
      head_end = received.find("\r\n\r\n");
      if (head_end != std::string::npos) {
        request_end = head_end + 4 + declared_length(std::string_view(received).substr(0, head_end));
        if (received.size() >= request_end) break;
      }
      pollfd ready{connection, POLLIN, 0};
      if (poll(&ready, 1, 1000) <= 0) return std::nullopt;
      char buffer[4096];
      const ssize_t n = recv(connection, buffer, sizeof buffer, 0);
      if (n <= 0) return std::nullopt;
      received.append(buffer, static_cast<std::size_t>(n));
    }
    if (request_end == std::string::npos || received.size() < request_end) return std::nullopt;
    std::string head = received.substr(0, head_end);
    received.erase(0, request_end);
    return head;
  }

  static std::size_t declared_length(std::string_view head) {
    for (std::size_t at = head.find("\r\n"); at != std::string_view::npos; at = head.find("\r\n", at + 2)) {
      std::string_view line = head.substr(at + 2, head.find("\r\n", at + 2) - (at + 2));
      constexpr std::string_view name = "content-length:";
      if (line.size() < name.size()) continue;
      bool matches = true;
      for (std::size_t i = 0; i < name.size() && matches; ++i)
        matches = static_cast<char>(line[i] | 0x20) == name[i];
      if (!matches) continue;
      line.remove_prefix(name.size());
      while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
      std::size_t length = 0;
      std::from_chars(line.data(), line.data() + line.size(), length);
      return length;
    }
    return 0;
  }

  static bool write_all(int connection, std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = send(connection, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }

  Script script_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<int> requests_{0};
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

}  // namespace velmorant::testing
