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

// builder: the client or the request could not be set up; request: no response (connection, name, TLS);
// timeout: the total time-out expired (before or during the body); redirect: more than the allowed
// redirects, or one to a location that is not http or https; body: the body broke off; decode: the
// caller could not decode a body it received.
enum class HttpFailureKind { builder, request, timeout, redirect, body, decode };

struct HttpFailure {
  HttpFailureKind kind = HttpFailureKind::request;
  // The client's description, such as "error sending request for url (http://host/path)".
  std::string description;
};

// The fixed description of a failure: "error sending request", "error following redirect",
// "request or response body error", "error decoding response body" or "builder error", followed by
// " for url (URL)" when the failure belongs to a request with a known URL; the URL's user name and
// password are left out, since these texts are stored and recorded. A time-out reads as the phase in
// which it struck (sending the request or reading the body).
std::string describe_http_failure(HttpFailureKind kind, std::optional<std::string_view> url,
                                  bool after_head = false);
HttpFailure make_http_failure(HttpFailureKind kind, std::optional<std::string_view> url,
                              bool after_head = false);
// A URL that the URL Standard does not parse is never sent: a builder failure described as
// "builder error for url (URL): invalid URL (" and the parser's reason ")", the URL shown as above.
HttpFailure make_invalid_url_failure(std::string_view url, std::string_view reason);

// "503 Service Unavailable"; a code without a standard reason phrase gets "<unknown status code>".
std::string http_status_text(int status);

// Whether a redirect answer is followed to its location. A request that carries a body keeps its method
// and body, so it follows only 307 and 308 and never leaves https for http; a 301, 302 or 303 to it is
// its final answer. Any other request follows 301, 302, 303, 307 and 308.
bool follows_redirect(int status, bool carries_body, std::string_view from_scheme,
                      std::string_view to_scheme);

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
  std::string body;  // the whole body of a 2xx reply; empty otherwise (it is not read)
};

class HttpClient {
 public:
  virtual ~HttpClient() = default;
  // Sends one request and streams its reply to the handler. A transfer that the handler stopped counts
  // as success here: the handler knows why it stopped.
  virtual std::expected<void, HttpFailure> send(const HttpRequest& request, ResponseHandler& handler) = 0;

  // The whole body of a 2xx reply, at most `max_body_bytes` of it, and only the status of any other. A longer
  // body fails the request as a body that broke off would.
  std::expected<HttpResponse, HttpFailure> fetch(const HttpRequest& request, std::uint64_t max_body_bytes);
  // The status alone; not a byte of the body is read.
  std::expected<int, HttpFailure> fetch_status(const HttpRequest& request);
};

// Forwards every request to a client that it does not own, which must outlive it. Tests hand the code under
// test such a client, which it may own and drop, while they keep the fake behind it.
class HttpClientWrapper : public HttpClient {
 public:
  explicit HttpClientWrapper(HttpClient& target) : target_(target) {}
  std::expected<void, HttpFailure> send(const HttpRequest& request, ResponseHandler& handler) override {
    return target_.send(request, handler);
  }

 private:
  HttpClient& target_;
};

struct HttpClientOptions {
  std::chrono::milliseconds total_timeout{0};  // each caller names its own; a client without one is not built
  int max_redirects = 10;                      // followed only to http and https
};

// Builds a client with the given options: libcurl's, or a fake that a test hands in.
using HttpClientFactory =
    std::function<std::expected<std::unique_ptr<HttpClient>, HttpFailure>(const HttpClientOptions&)>;

// libcurl: certificates verified against the built-in public roots only (platform/root_certificates.hpp),
// the usual proxy variables (HTTP_PROXY, HTTPS_PROXY, ALL_PROXY, NO_PROXY,
// either letter case) read once here, no compression asked for and no headers of its own beyond the
// default "Accept: */*". One client may serve many requests, one at a time (calls from several threads
// wait for each other). Only a URL that the URL Standard parses is sent, as the parser serialises it (a
// redirect's location is resolved by the same parser), and each request goes out exactly once, on a
// connection of its own that is closed after it: a connection that dies once the request is sent fails
// that request.
std::expected<std::unique_ptr<HttpClient>, HttpFailure> make_http_client(const HttpClientOptions& options);

// For tests only: the same client trusting one more root, a private one that the test made for its own
// loopback server. No input the program reads can reach it.
std::expected<std::unique_ptr<HttpClient>, HttpFailure> make_http_client_trusting_test_root(
    const HttpClientOptions& options, std::string_view test_root_pem);

}  // namespace velmorant
