#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace httplib {
class SSLServer;
struct Response;
}  // namespace httplib

namespace velmorant::testing {

// An HTTPS server on 127.0.0.1 whose certificate for "localhost" and 127.0.0.1 is signed by a private root
// made afresh for it. Every GET answers 200 "secure" unless serve() named a body for its path. A client
// that trusts only public roots must refuse it.
class LoopbackHttpsServer {
 public:
  LoopbackHttpsServer();
  ~LoopbackHttpsServer();
  LoopbackHttpsServer(const LoopbackHttpsServer&) = delete;
  LoopbackHttpsServer& operator=(const LoopbackHttpsServer&) = delete;

  bool valid() const;
  std::string url(const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(port_) + path;
  }
  // The private root, PEM-encoded, and the name OpenSSL gives it in a hashed certificate folder.
  const std::string& root_certificate_pem() const { return root_pem_; }
  const std::string& root_hashed_name() const { return root_hashed_name_; }
  const std::string& server_certificate_pem() const { return server_pem_; }

  void serve(const std::string& path, std::string body, std::string content_type);
  // A GET or POST of `path` is answered `status` with `location` and no body.
  void redirect(const std::string& path, int status, std::string location);

 private:
  // Under bodies_mutex_.
  bool answer_redirect(const std::string& path, httplib::Response& response);

  std::unique_ptr<httplib::SSLServer> server_;
  int port_ = 0;
  std::thread thread_;
  std::string root_pem_;
  std::string root_hashed_name_;
  std::string server_pem_;
  std::mutex bodies_mutex_;
  std::map<std::string, std::pair<std::string, std::string>> bodies_;
  std::map<std::string, std::pair<int, std::string>> redirects_;
};

}  // namespace velmorant::testing
