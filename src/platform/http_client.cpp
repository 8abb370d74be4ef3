/*
 * Holds the failure texts, the status-line text and the redirect rule, and two fetch helpers built
 * on the abstract send. fetch streams the reply into a BodyCollector bounded by max_body_bytes,
 * and fetch_status streams it into a handler that stops at the head. Failure texts join a phrase
 * chosen by kind with the request's URL, stripped of credentials.
 */
#include "platform/http_client.hpp"

#include <algorithm>
#include <iterator>
#include <string>
#include <utility>

#include "platform/body_collector.hpp"
#include "support/return_if_error.hpp"
#include "support/url.hpp"

namespace velmorant {

namespace {

// A time-out takes the text of the phase it struck in: before the head it reads as a failed send,
// after it as a body error.
std::string_view failure_kind_text(HttpFailureKind kind, bool after_head) {
  switch (kind) {
    case HttpFailureKind::builder:
      return "builder error";
    case HttpFailureKind::request:
      return "error sending request";
    case HttpFailureKind::timeout:
      return after_head ? "request or response body error" : "error sending request";
    case HttpFailureKind::redirect:
      return "error following redirect";
    case HttpFailureKind::body:
      return "request or response body error";
    case HttpFailureKind::decode:
      return "error decoding response body";
  }
  // Reached only by a value outside the named enumerators, such as one cast from an integer.
  return "error sending request";
}

struct ReasonPhrase {
  int status;
  std::string_view phrase;
};

// Searched linearly by http_status_text, so order does not matter and 425 is found at the end like
// any other entry.
constexpr ReasonPhrase kReasonPhrases[] = {
    {100, "Continue"},
    {101, "Switching Protocols"},
    {102, "Processing"},
    {103, "Early Hints"},
    {200, "OK"},
    {201, "Created"},
    {202, "Accepted"},
    {203, "Non Authoritative Information"},
    {204, "No Content"},
    {205, "Reset Content"},
    {206, "Partial Content"},
    {207, "Multi-Status"},
    {208, "Already Reported"},
    {226, "IM Used"},
    {300, "Multiple Choices"},
    {301, "Moved Permanently"},
    {302, "Found"},
    {303, "See Other"},
    {304, "Not Modified"},
    {305, "Use Proxy"},
    {307, "Temporary Redirect"},
    {308, "Permanent Redirect"},
    {400, "Bad Request"},
    {401, "Unauthorized"},
    {402, "Payment Required"},
    {403, "Forbidden"},
    {404, "Not Found"},
    {405, "Method Not Allowed"},
    {406, "Not Acceptable"},
    {407, "Proxy Authentication Required"},
    {408, "Request Timeout"},
    {409, "Conflict"},
    {410, "Gone"},
    {411, "Length Required"},
    {412, "Precondition Failed"},
    {413, "Payload Too Large"},
    {414, "URI Too Long"},
    {415, "Unsupported Media Type"},
    {416, "Range Not Satisfiable"},
    {417, "Expectation Failed"},
    {418, "I'm a teapot"},
    {421, "Misdirected Request"},
    {422, "Unprocessable Entity"},
    {423, "Locked"},
    {424, "Failed Dependency"},
    {426, "Upgrade Required"},
    {428, "Precondition Required"},
    {429, "Too Many Requests"},
    {431, "Request Header Fields Too Large"},
    {451, "Unavailable For Legal Reasons"},
    {500, "Internal Server Error"},
    {501, "Not Implemented"},
    {502, "Bad Gateway"},
    {503, "Service Unavailable"},
    {504, "Gateway Timeout"},
    {505, "HTTP Version Not Supported"},
    {506, "Variant Also Negotiates"},
    {507, "Insufficient Storage"},
    {508, "Loop Detected"},
    {510, "Not Extended"},
    {511, "Network Authentication Required"},
    {425, "Too Early"},
};

// Takes the status and stops at the head.
class StatusReader final : public ResponseHandler {
 public:
  // Stopping here ends the transfer before any body byte is read, which is what makes fetch_status
  // body-free.
  HeadDecision on_head(int status, std::optional<std::uint64_t>) override {
    status_ = status;
    return HeadDecision::stop;
  }
  bool on_body(std::string_view) override { return false; }
  int status() const { return status_; }

 private:
  // Stays 0 if a successful send never reaches on_head.
  int status_ = 0;
};

}  // namespace

// Without a URL the result is the bare phrase, such as "error following redirect"; with one, " for
// url (" and the credential-free URL and ")" are appended.
std::string describe_http_failure(HttpFailureKind kind, std::optional<std::string_view> url,
                                  bool after_head) {
  std::string text{failure_kind_text(kind, after_head)};
  if (url) {
    text += " for url (";
    text += url_without_credentials(*url);
    text += ")";
  }
  return text;
}

HttpFailure make_http_failure(HttpFailureKind kind, std::optional<std::string_view> url, bool after_head) {
  return HttpFailure{kind, describe_http_failure(kind, url, after_head)};
}

// Gives, for example, "builder error for url (URL): invalid URL (reason)", with the URL shown as
// describe_http_failure shows it.
HttpFailure make_invalid_url_failure(std::string_view url, std::string_view reason) {
  std::string text = describe_http_failure(HttpFailureKind::builder, url);
  text += ": invalid URL (";
  text += reason;
  text += ")";
  return HttpFailure{HttpFailureKind::builder, std::move(text)};
}

// Examples: a POST answered 303 gives false; a POST answered 307 from https to http gives false; a
// GET answered 302 gives true; 304 gives false for any request.
bool follows_redirect(int status, bool carries_body, std::string_view from_scheme,
                      std::string_view to_scheme) {
  if (carries_body) {
    // Only 307 and 308 keep method and body, so other redirects end a body-carrying request.
    if (status != 307 && status != 308) return false;
    // The body would go out in the clear.
    return !(from_scheme == "https" && to_scheme == "http");
  }
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// 503 gives "503 Service Unavailable"; 299, absent from the table, gives "299 <unknown status
// code>".
std::string http_status_text(int status) {
  std::string text = std::to_string(status);
  text += ' ';
  const auto* found = std::find_if(std::begin(kReasonPhrases), std::end(kReasonPhrases),
                                   [status](const ReasonPhrase& entry) { return entry.status == status; });
  text += found == std::end(kReasonPhrases) ? std::string_view{"<unknown status code>"} : found->phrase;
  return text;
}

std::expected<HttpResponse, HttpFailure> HttpClient::fetch(const HttpRequest& request,
                                                           std::uint64_t max_body_bytes) {
  BodyCollector reply{max_body_bytes};
  // A send failure is returned as is, before any check on the collected reply.
  VELMORANT_RETURN_IF_ERROR(send(request, reply));
  // The collector stops the transfer once the bound is passed, and send counts a stopped transfer
  // as success, so the overflow is turned into a body failure here.
  if (reply.too_large()) return std::unexpected(make_http_failure(HttpFailureKind::body, request.url));
  return HttpResponse{reply.status(), reply.take_body()};
}

// A send failure passes through; otherwise the status that StatusReader recorded is returned.
std::expected<int, HttpFailure> HttpClient::fetch_status(const HttpRequest& request) {
  StatusReader reply;
  VELMORANT_RETURN_IF_ERROR(send(request, reply));
  return reply.status();
}

}  // namespace velmorant
