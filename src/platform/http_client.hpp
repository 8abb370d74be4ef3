#pragma once

// The HTTP client layer (libcurl here). One client is made per scan and one for the command bus's whole
// life; each request has a total time-out. Failures are values with a fixed descriptive text.

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmorant {

struct HttpHeader {
  std::string name;
  std::string value;
};

struct HttpRequest {
  std::string method = "GET";  // "GET" or "POST"
  std::string url;
  std::vector<HttpHeader> headers;
  std::optional<std::string> body;
};

enum class HttpFailureKind { builder, request, timeout, redirect, body, decode };

struct HttpFailure {
  HttpFailureKind kind = HttpFailureKind::request;
  // The client's description, such as "error sending request for url (http://host/path)".
  std::string description;
};

// What the caller decides once the status line and headers are in.
enum class HeadDecision { read_body, stop };

// Streams a response: the head first, then the body in chunks; either may stop the transfer, and a
// transfer stopped at the head never reads a body byte.
class ResponseHandler {
 public:
  virtual ~ResponseHandler() = default;
  // content_length is none when the reply does not declare one (a chunked body, say).
  virtual HeadDecision on_head(int status, std::optional<std::uint64_t> content_length) = 0;
  // Answers false to stop reading.
  virtual bool on_body(std::string_view chunk) = 0;
};

struct HttpResponse {
  int status = 0;
  std::string body;
};

class HttpClient {
 public:
  virtual ~HttpClient() = default;
  // Sends one request and streams its reply to the handler. A transfer that the handler stopped counts
  // as success here: the handler knows why it stopped.
  virtual std::expected<void, HttpFailure> send(const HttpRequest& request, ResponseHandler& handler) = 0;

  // Convenience for callers that want the whole body of a 2xx reply (and only the status otherwise).
  std::expected<HttpResponse, HttpFailure> fetch(const HttpRequest& request);
};

struct HttpClientOptions {
  std::chrono::milliseconds total_timeout{15000};
  int max_redirects = 10;  // followed only to http and https
};

// libcurl: certificates verified, the usual proxy variables honoured in either letter case, no headers or
// compression of its own.
std::expected<std::unique_ptr<HttpClient>, HttpFailure> make_http_client(const HttpClientOptions& options);

}  // namespace velmorant
