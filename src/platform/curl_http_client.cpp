#include <curl/curl.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/http_client.hpp"
#include "platform/root_certificates.hpp"
#include "support/return_if_error.hpp"
#include "support/url.hpp"

namespace velmorant {

namespace {

using Clock = std::chrono::steady_clock;

bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

std::string_view trim_header_space(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() &&
         (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
    text.remove_suffix(1);
  return text;
}

// The first of the variables that is set and not empty.
std::optional<std::string> environment_value(std::initializer_list<const char*> names) {
  for (const char* name : names) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return std::string{value};
  }
  return std::nullopt;
}

// Proxy settings read once when the client is built; libcurl itself reads only the lower-case
// http_proxy for plain HTTP, so the choice is made here and handed to it explicitly.
struct ProxySettings {
  std::optional<std::string> http;
  std::optional<std::string> https;
  std::optional<std::string> all;
  std::optional<std::string> no_proxy;

  static ProxySettings from_environment() {
    return ProxySettings{
        environment_value({"http_proxy", "HTTP_PROXY"}),
        environment_value({"https_proxy", "HTTPS_PROXY"}),
        environment_value({"all_proxy", "ALL_PROXY"}),
        environment_value({"no_proxy", "NO_PROXY"}),
    };
  }

  std::string for_scheme(std::string_view scheme) const {
    const auto& specific = scheme == "https" ? https : http;
    if (specific) return *specific;
    if (all) return *all;
    return {};  // an empty proxy tells libcurl to use none, whatever else the environment holds
  }
};

// Resolves a Location header against the URL that gave it, as the URL Standard does.
std::optional<Url> resolve_location(const Url& base, std::string_view location) {
  auto resolved = parse_url(location, &base);
  if (!resolved) return std::nullopt;
  return std::move(*resolved);
}

bool is_redirect_status(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using HeaderList = std::unique_ptr<curl_slist, SlistDeleter>;

// What one transfer (one hop of a redirect chain) saw.
struct Transfer {
  ResponseHandler* handler = nullptr;
  CURL* easy = nullptr;
  bool follow_redirects = true;
  const Url* url = nullptr;  // this hop's
  bool carries_body = false;

  // The response being read; reset at every new status line (informational replies come first).
  std::optional<std::uint64_t> content_length;
  bool chunked = false;
  std::optional<std::string> location;

  bool head_done = false;   // the final response's head went to the handler
  bool redirected = false;  // the response was a redirect to follow; the transfer was stopped
  std::optional<Url> next;  // where it leads; none when it leads nowhere usable
  bool stopped = false;     // the handler stopped the transfer
  int status = 0;

  void start_response() {
    content_length.reset();
    chunked = false;
    location.reset();
  }

  void header_line(std::string_view line) {
    if (line.starts_with("HTTP/")) {
      start_response();
      return;
    }
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) return;
    const std::string_view name = line.substr(0, colon);
    const std::string_view value = trim_header_space(line.substr(colon + 1));
    if (iequals(name, "content-length")) {
      std::uint64_t length = 0;
      const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), length);
      const bool all_digits = end == value.data() + value.size() && !value.empty();
      if (all_digits && error == std::errc{})
        content_length = length;
      else if (all_digits && error == std::errc::result_out_of_range)
        content_length =
            std::numeric_limits<std::uint64_t>::max();  // still a declared length, and a huge one
      else
        content_length.reset();
    } else if (iequals(name, "transfer-encoding")) {
      chunked = true;
    } else if (iequals(name, "location")) {
      location = std::string{value};
    }
  }

  // Returns false to stop the transfer.
  bool end_of_head() {
    long code = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
    const int response_status = static_cast<int>(code);
    if (response_status >= 100 && response_status < 200)
      return true;  // an interim reply; the real one follows
    status = response_status;
    if (follow_redirects && is_redirect_status(status) && location && !location->empty()) {
      // A redirect that this request may not follow is its final answer; one that it would follow to a
      // location that leads nowhere usable fails it (next stays empty).
      next = resolve_location(*url, *location);
      if (next && (next->scheme() == "http" || next->scheme() == "https")) {
        redirected = follows_redirect(status, carries_body, url->scheme(), next->scheme());
      } else {
        next.reset();
        redirected = follows_redirect(status, carries_body, {}, {});
      }
      if (redirected) return false;
    }
    head_done = true;
    const auto declared = chunked ? std::nullopt : content_length;
    if (handler->on_head(status, declared) == HeadDecision::stop) {
      stopped = true;
      return false;
    }
    return true;
  }

  static size_t on_header(char* data, size_t size, size_t count, void* self) {
    auto& transfer = *static_cast<Transfer*>(self);
    const size_t length = size * count;
    if (transfer.head_done) return length;  // trailers of a chunked body
    const std::string_view line{data, length};
    if (line == "\r\n" || line == "\n") return transfer.end_of_head() ? length : 0;
    transfer.header_line(line);
    return length;
  }

  static size_t on_write(char* data, size_t size, size_t count, void* self) {
    auto& transfer = *static_cast<Transfer*>(self);
    const size_t length = size * count;
    if (!transfer.head_done) return 0;  // a body without a head cannot happen; refuse it rather than guess
    if (!transfer.handler->on_body(std::string_view{data, length})) {
      transfer.stopped = true;
      return 0;
    }
    return length;
  }
};

class CurlHttpClient final : public HttpClient {
 public:
  CurlHttpClient(CURL* easy, HttpClientOptions options, ProxySettings proxies, std::string trusted_roots)
      : easy_(easy),
        options_(options),
        proxies_(std::move(proxies)),
        trusted_roots_(std::move(trusted_roots)) {}
  ~CurlHttpClient() override { curl_easy_cleanup(easy_); }
  CurlHttpClient(const CurlHttpClient&) = delete;
  CurlHttpClient& operator=(const CurlHttpClient&) = delete;

  std::expected<void, HttpFailure> send(const HttpRequest& request, ResponseHandler& handler) override {
    std::lock_guard lock{mutex_};
    const auto deadline = Clock::now() + options_.total_timeout;
    // libcurl takes some texts that the URL Standard refuses, and reads them its own way: in
    // "http://user:pa\ss@host/" it finds a password to send. Such a text is never sent, and libcurl is
    // handed only the parser's serialisation.
    auto parsed = parse_url(request.url);
    if (!parsed) return std::unexpected(make_invalid_url_failure(request.url, parsed.error().reason));
    Url url = std::move(*parsed);
    const std::string& method = request.method;
    const std::optional<std::string>& body = request.body;
    const std::vector<HttpHeader>& headers = request.headers;
    for (int redirects = 0;; ++redirects) {
      const std::string href = url.href();
      if (url.scheme() != "http" && url.scheme() != "https")
        return std::unexpected(make_http_failure(HttpFailureKind::builder, href));
      const auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (remaining.count() <= 0) return std::unexpected(make_http_failure(HttpFailureKind::timeout, href));

      Transfer transfer;
      transfer.handler = &handler;
      transfer.easy = easy_;
      transfer.follow_redirects = options_.max_redirects >= 0;
      transfer.url = &url;
      // Never turned into a GET: a POST that loses its body on the way would look accepted.
      transfer.carries_body = method == "POST" || body.has_value();
      VELMORANT_RETURN_IF_ERROR(perform(transfer, href, url.scheme(), method, body, headers, remaining));
      if (!transfer.redirected) return {};

      if (redirects >= options_.max_redirects || !transfer.next)
        return std::unexpected(make_http_failure(HttpFailureKind::redirect, href));
      url = std::move(*transfer.next);
    }
  }

 private:
  std::expected<void, HttpFailure> perform(Transfer& transfer, const std::string& url,
                                           const std::string& scheme, const std::string& method,
                                           const std::optional<std::string>& body,
                                           const std::vector<HttpHeader>& headers,
                                           std::chrono::milliseconds timeout) {
    curl_easy_reset(easy_);
    HeaderList header_list;
    auto append_header = [&header_list](const std::string& line) {
      curl_slist* grown = curl_slist_append(header_list.get(), line.c_str());
      if (grown != nullptr) {
        (void)header_list.release();
        header_list.reset(grown);
      }
      return grown != nullptr;
    };
    for (const auto& header : headers)
      if (!append_header(header.name + ": " + header.value))
        return std::unexpected(make_http_failure(HttpFailureKind::builder, url));
    if (body) {
      // libcurl would otherwise add a form content type and an Expect header of its own.
      const bool has_content_type = std::any_of(headers.begin(), headers.end(), [](const HttpHeader& header) {
        return iequals(header.name, "content-type");
      });
      if (!has_content_type && !append_header("Content-Type:"))
        return std::unexpected(make_http_failure(HttpFailureKind::builder, url));
      if (!append_header("Expect:")) return std::unexpected(make_http_failure(HttpFailureKind::builder, url));
    }

    const std::string proxy = proxies_.for_scheme(scheme);
    // Only the client's own set: no bundle file or folder compiled into libcurl, and no variable that
    // OpenSSL would read for its default paths. The blob overrides CAINFO; CAPATH must be cleared too.
    curl_blob roots{trusted_roots_.data(), trusted_roots_.size(), CURL_BLOB_NOCOPY};  // libcurl only reads it
    bool options_set =
        curl_easy_setopt(easy_, CURLOPT_URL, url.c_str()) == CURLE_OK &&
        curl_easy_setopt(easy_, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK &&
        curl_easy_setopt(easy_, CURLOPT_FOLLOWLOCATION, 0L) == CURLE_OK &&
        // libcurl sends a request again by itself when a connection that it reused dies before any
        // reply: a result would be submitted twice. A fresh connection for each request, closed after
        // it, leaves it nothing to reuse.
        curl_easy_setopt(easy_, CURLOPT_FRESH_CONNECT, 1L) == CURLE_OK &&
        curl_easy_setopt(easy_, CURLOPT_FORBID_REUSE, 1L) == CURLE_OK &&
        curl_easy_setopt(easy_, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count())) == CURLE_OK &&
        curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
        curl_easy_setopt(easy_, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK &&
        curl_easy_setopt(easy_, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK &&
        curl_easy_setopt(easy_, CURLOPT_CAINFO, nullptr) == CURLE_OK &&
        curl_easy_setopt(easy_, CURLOPT_CAPATH, nullptr) == CURLE_OK &&
        curl_easy_setopt(easy_, CURLOPT_CAINFO_BLOB, &roots) == CURLE_OK &&
        curl_easy_setopt(easy_, CURLOPT_PROXY, proxy.c_str()) == CURLE_OK &&
        curl_easy_setopt(easy_, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L) == CURLE_OK &&
        curl_easy_setopt(easy_, CURLOPT_HEADERFUNCTION, &Transfer::on_header) == CURLE_OK &&
        curl_easy_setopt(easy_, CURLOPT_HEADERDATA, &transfer) == CURLE_OK &&
        curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &Transfer::on_write) == CURLE_OK &&
        curl_easy_setopt(easy_, CURLOPT_WRITEDATA, &transfer) == CURLE_OK &&
        curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, header_list.get()) == CURLE_OK;
    if (proxies_.no_proxy)
      options_set =
          options_set && curl_easy_setopt(easy_, CURLOPT_NOPROXY, proxies_.no_proxy->c_str()) == CURLE_OK;
    if (method == "POST") {
      const std::string& content = body ? *body : empty_body_;
      options_set = options_set && curl_easy_setopt(easy_, CURLOPT_POST, 1L) == CURLE_OK &&
                    curl_easy_setopt(easy_, CURLOPT_POSTFIELDSIZE_LARGE,
                                     static_cast<curl_off_t>(content.size())) == CURLE_OK &&
                    curl_easy_setopt(easy_, CURLOPT_POSTFIELDS, content.c_str()) == CURLE_OK;
    } else if (method != "GET") {
      options_set = false;
    }
    if (!options_set) return std::unexpected(make_http_failure(HttpFailureKind::builder, url));

    const CURLcode result = curl_easy_perform(easy_);
    // Nothing of the transfer may point into this frame once it returns.
    curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, nullptr);
    if (result == CURLE_OK) {
      if (!transfer.head_done && !transfer.redirected)
        return std::unexpected(make_http_failure(HttpFailureKind::request, url));
      return {};
    }
    if (result == CURLE_WRITE_ERROR && (transfer.stopped || transfer.redirected)) return {};
    if (result == CURLE_OPERATION_TIMEDOUT)
      return std::unexpected(make_http_failure(HttpFailureKind::timeout, url, transfer.head_done));
    return std::unexpected(make_http_failure(
        transfer.head_done ? HttpFailureKind::body : HttpFailureKind::request, url, transfer.head_done));
  }

  std::mutex mutex_;
  CURL* easy_;
  HttpClientOptions options_;
  ProxySettings proxies_;
  std::string trusted_roots_;  // PEM; libcurl reads it in place
  const std::string empty_body_;
};

bool global_init_succeeded() {
  static const bool succeeded = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  return succeeded;
}

std::expected<std::unique_ptr<HttpClient>, HttpFailure> make_curl_client(const HttpClientOptions& options,
                                                                         std::string trusted_roots) {
  if (!global_init_succeeded() || options.total_timeout.count() <= 0)
    return std::unexpected(make_http_failure(HttpFailureKind::builder, std::nullopt));
  CURL* easy = curl_easy_init();
  if (easy == nullptr) return std::unexpected(make_http_failure(HttpFailureKind::builder, std::nullopt));
  return std::make_unique<CurlHttpClient>(easy, options, ProxySettings::from_environment(),
                                          std::move(trusted_roots));
}

}  // namespace

std::expected<std::unique_ptr<HttpClient>, HttpFailure> make_http_client(const HttpClientOptions& options) {
  return make_curl_client(options, std::string{built_in_root_certificates()});
}

std::expected<std::unique_ptr<HttpClient>, HttpFailure> make_http_client_trusting_test_root(
    const HttpClientOptions& options, std::string_view test_root_pem) {
  std::string roots{built_in_root_certificates()};
  roots += '\n';
  roots += test_root_pem;
  return make_curl_client(options, std::move(roots));
}

}  // namespace velmorant
