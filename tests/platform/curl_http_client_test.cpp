#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/http_client.hpp"
#include "testing/loopback_http_server.hpp"
#include "testing/loopback_https_server.hpp"
#include "testing/raw_reply_server.hpp"

namespace velmorant {
namespace {

using testing::LoopbackHttpServer;
using testing::RawAnswer;
using testing::RawReplyServer;

// Far more than any reply of these tests.
constexpr std::uint64_t kBodyLimit = 1024 * 1024;

class RecordingHandler final : public ResponseHandler {
 public:
  bool stop_at_head = false;
  std::optional<std::size_t> stop_after_bytes;

  int status = 0;
  int heads = 0;
  std::optional<std::uint64_t> content_length;
  std::string body;
  int body_calls = 0;

  HeadDecision on_head(int code, std::optional<std::uint64_t> length) override {
    ++heads;
    status = code;
    content_length = length;
    return stop_at_head ? HeadDecision::stop : HeadDecision::read_body;
  }
  bool on_body(std::string_view chunk) override {
    ++body_calls;
    body.append(chunk);
    return !stop_after_bytes || body.size() < *stop_after_bytes;
  }
};

std::unique_ptr<HttpClient> client_with_timeout(std::chrono::milliseconds timeout = std::chrono::seconds{
                                                    10}) {
  auto client = make_http_client(HttpClientOptions{timeout, 10});
  EXPECT_TRUE(client.has_value());
  return client ? std::move(*client) : nullptr;
}

HttpRequest get(std::string url) {
  return HttpRequest{"GET", std::move(url), {}, std::nullopt};
}

// The proxy variables, cleared for the test's life and restored after it.
class ScopedProxyEnvironment {
 public:
  static constexpr const char* names[] = {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY",
                                          "all_proxy",  "ALL_PROXY",  "no_proxy",    "NO_PROXY"};
  ScopedProxyEnvironment() {
    for (const char* name : names) {
      if (const char* value = std::getenv(name)) saved_[name] = value;
      unsetenv(name);
    }
  }
  ~ScopedProxyEnvironment() {
    for (const char* name : names) unsetenv(name);
    for (const auto& [name, value] : saved_) setenv(name.c_str(), value.c_str(), 1);
  }
  void set(const std::string& name, const std::string& value) { setenv(name.c_str(), value.c_str(), 1); }

 private:
  std::map<std::string, std::string> saved_;
};

TEST(CurlHttpClient, GetSendsNoHeadersOfItsOwnAndStreamsTheBody) {
  LoopbackHttpServer server;
  httplib::Headers seen;
  server.server().Get("/doc", [&](const httplib::Request& request, httplib::Response& response) {
    seen = request.headers;
    response.set_content("hello body", "text/plain");
  });
  auto client = client_with_timeout();
  RecordingHandler handler;
  ASSERT_TRUE(client->send(get(server.url("/doc")), handler).has_value());
  EXPECT_EQ(handler.status, 200);
  EXPECT_EQ(handler.heads, 1);
  EXPECT_EQ(handler.content_length, std::optional<std::uint64_t>{10});
  EXPECT_EQ(handler.body, "hello body");
  EXPECT_EQ(seen.count("User-Agent"), 0u);
  EXPECT_EQ(seen.count("Accept-Encoding"), 0u);
  ASSERT_EQ(seen.count("Accept"), 1u);
  EXPECT_EQ(seen.find("Accept")->second, "*/*");
}

TEST(CurlHttpClient, PostCarriesTheBodyWithTheCallersContentTypeOnly) {
  LoopbackHttpServer server;
  httplib::Headers seen;
  std::string seen_body;
  server.server().Post("/agents/heartbeat",
                       [&](const httplib::Request& request, httplib::Response& response) {
                         seen = request.headers;
                         seen_body = request.body;
                         response.set_content("{\"ok\":true}", "application/json");
                       });
  auto client = client_with_timeout();
  const std::string body(5000, 'x');  // large enough that libcurl would otherwise ask for 100-continue
  auto reply = client->fetch(
      HttpRequest{"POST", server.url("/agents/heartbeat"), {{"Content-Type", "application/json"}}, body},
      kBodyLimit);
  ASSERT_TRUE(reply.has_value()) << reply.error().description;
  EXPECT_EQ(reply->status, 200);
  EXPECT_EQ(reply->body, "{\"ok\":true}");
  EXPECT_EQ(seen_body, body);
  ASSERT_EQ(seen.count("Content-Type"), 1u);
  EXPECT_EQ(seen.find("Content-Type")->second, "application/json");
  EXPECT_EQ(seen.count("Expect"), 0u);
}

TEST(CurlHttpClient, FetchKeepsOnlyTheStatusOfAFailedReply) {
  LoopbackHttpServer server;
  server.server().Get("/missing", [](const httplib::Request&, httplib::Response& response) {
    response.status = 503;
    response.set_content("down for maintenance", "text/plain");
  });
  auto client = client_with_timeout();
  auto reply = client->fetch(get(server.url("/missing")), kBodyLimit);
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(reply->status, 503);
  EXPECT_EQ(reply->body, "");
}

TEST(CurlHttpClient, HeadAndBodyDecisionsOfTheHandler) {
  LoopbackHttpServer server;
  const std::string large(200000, 'b');
  server.server().Get("/large", [&](const httplib::Request&, httplib::Response& response) {
    response.status = 404;
    response.set_content(large, "text/plain");
  });
  server.server().Get("/chunked", [&](const httplib::Request&, httplib::Response& response) {
    response.set_chunked_content_provider("text/plain", [&](size_t, httplib::DataSink& sink) {
      sink.write(large.data(), large.size());
      sink.done();
      return true;
    });
  });
  auto client = client_with_timeout();

  RecordingHandler stops_at_head;
  stops_at_head.stop_at_head = true;
  ASSERT_TRUE(client->send(get(server.url("/large")), stops_at_head).has_value());
  EXPECT_EQ(stops_at_head.status, 404);
  EXPECT_EQ(stops_at_head.body_calls, 0) << "a body stopped at the head is never handed over";

  RecordingHandler chunked;
  ASSERT_TRUE(client->send(get(server.url("/chunked")), chunked).has_value());
  EXPECT_EQ(chunked.content_length, std::nullopt) << "a chunked reply declares no length";
  EXPECT_EQ(chunked.body, large);

  RecordingHandler stops_in_body;
  stops_in_body.stop_after_bytes = 1;
  ASSERT_TRUE(client->send(get(server.url("/chunked")), stops_in_body).has_value());
  EXPECT_LT(stops_in_body.body.size(), large.size());

  // The client stays usable after transfers that were cut short.
  RecordingHandler after;
  ASSERT_TRUE(client->send(get(server.url("/chunked")), after).has_value());
  EXPECT_EQ(after.body, large);
}

TEST(CurlHttpClient, RedirectsAreFollowedWithinTheLimitAndOnlyToHttp) {
  LoopbackHttpServer server;
  server.server().Get(R"(/hop/(\d+))", [&](const httplib::Request& request, httplib::Response& response) {
    const int left = std::stoi(request.matches[1]);
    if (left == 0) {
      response.set_content("arrived", "text/plain");
    } else {
      response.status = 302;
      response.set_header("Location", "/hop/" + std::to_string(left - 1));  // relative
    }
  });
  server.server().Get("/to-ftp", [](const httplib::Request&, httplib::Response& response) {
    response.status = 301;
    response.set_header("Location", "ftp://127.0.0.1/file");
  });
  server.server().Get("/no-location",
                      [](const httplib::Request&, httplib::Response& response) { response.status = 302; });
  server.server().Get("/see-other", [](const httplib::Request&, httplib::Response& response) {
    response.status = 303;
    response.set_header("Location", "/method");
  });
  server.server().Get("/method", [](const httplib::Request& request, httplib::Response& response) {
    response.set_content(request.has_header("Content-Type") ? "GET with a content type" : "GET",
                         "text/plain");
  });

  struct Case {
    const char* shows;
    HttpRequest request;
    std::optional<int> status;  // none: a failure of kind redirect
    std::string body;
  };
  const std::vector<Case> cases = {
      {"ten redirects are followed", get(server.url("/hop/10")), 200, "arrived"},
      {"the eleventh is refused", get(server.url("/hop/11")), std::nullopt, ""},
      {"a redirect to another scheme is no response", get(server.url("/to-ftp")), std::nullopt, ""},
      {"a redirect without a location is the final reply", get(server.url("/no-location")), 302, ""},
      {"303 after a GET goes on as a GET", get(server.url("/see-other")), 200, "GET"},
  };
  auto client = client_with_timeout();
  for (const auto& c : cases) {
    RecordingHandler handler;
    auto sent = client->send(c.request, handler);
    if (!c.status) {
      ASSERT_FALSE(sent.has_value()) << c.shows;
      EXPECT_EQ(sent.error().kind, HttpFailureKind::redirect) << c.shows;
      EXPECT_EQ(handler.heads, 0) << c.shows;
      continue;
    }
    ASSERT_TRUE(sent.has_value()) << c.shows << ": " << sent.error().description;
    EXPECT_EQ(handler.heads, 1) << c.shows;
    EXPECT_EQ(handler.status, *c.status) << c.shows;
    EXPECT_EQ(handler.body, c.body) << c.shows;
  }
}

TEST(CurlHttpClient, APostIsNeverTurnedIntoAGet) {
  LoopbackHttpServer server;
  std::mutex seen_mutex;
  std::vector<std::string> landed;  // method and body of every request that reached the landing page
  server.server().Post(R"(/answer/(\d+))", [](const httplib::Request& request, httplib::Response& response) {
    response.status = std::stoi(request.matches[1]);
    response.set_header("Location", "/landing");
  });
  server.server().Post(R"(/to-ftp/(\d+))", [](const httplib::Request& request, httplib::Response& response) {
    response.status = std::stoi(request.matches[1]);
    response.set_header("Location", "ftp://127.0.0.1/landing");
  });
  auto land = [&](const httplib::Request& request, httplib::Response& response) {
    std::lock_guard lock{seen_mutex};
    landed.push_back(request.method + " " + request.get_header_value("Content-Type") + " " + request.body);
    response.status = 204;
  };
  server.server().Get("/landing", land);
  server.server().Post("/landing", land);

  struct Case {
    const char* shows;
    std::string path;
    std::optional<int> status;  // none: a failure of kind redirect
    std::vector<std::string> landed;
  };
  const std::string posted = "POST application/json {\"result\":1}";
  const std::vector<Case> cases = {
      {"301 is the final answer", "/answer/301", 301, {}},
      {"302 is the final answer", "/answer/302", 302, {}},
      {"303 is the final answer", "/answer/303", 303, {}},
      {"307 keeps the method and the body", "/answer/307", 204, {posted}},
      {"308 keeps the method and the body", "/answer/308", 204, {posted}},
      {"a 302 elsewhere is still the final answer", "/to-ftp/302", 302, {}},
      {"a 307 elsewhere fails as before", "/to-ftp/307", std::nullopt, {}},
  };
  auto client = client_with_timeout();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shows);
    {
      std::lock_guard lock{seen_mutex};
      landed.clear();
    }
    RecordingHandler handler;
    auto sent = client->send(
        HttpRequest{"POST", server.url(c.path), {{"Content-Type", "application/json"}}, "{\"result\":1}"},
        handler);
    if (c.status) {
      ASSERT_TRUE(sent.has_value()) << sent.error().description;
      EXPECT_EQ(handler.status, *c.status);
    } else {
      ASSERT_FALSE(sent.has_value());
      EXPECT_EQ(sent.error().kind, HttpFailureKind::redirect);
    }
    std::lock_guard lock{seen_mutex};
    EXPECT_EQ(landed, c.landed);
  }
}

// Through the client, the policy must be given the scheme the request left: a body sent over https must
// not follow to plain http, where anyone on the way reads it; a GET may.
TEST(CurlHttpClient, ARequestOverHttpsFollowsARedirectToHttpOnlyWithoutABody) {
  testing::LoopbackHttpsServer secure;
  ASSERT_TRUE(secure.valid());
  LoopbackHttpServer plain;
  std::mutex landed_mutex;
  std::vector<std::string> landed;  // method and body of every request that reached plain http
  auto land = [&](const httplib::Request& request, httplib::Response& response) {
    std::lock_guard lock{landed_mutex};
    landed.push_back(request.method + " " + request.body);
    response.status = 204;
  };
  plain.server().Get("/landing", land);
  plain.server().Post("/landing", land);
  secure.redirect("/moved/307", 307, plain.url("/landing"));
  secure.redirect("/moved/308", 308, plain.url("/landing"));

  const std::string body = "{\"result\":1}";
  auto post = [&](const std::string& path) {
    return HttpRequest{"POST", secure.url(path), {{"Content-Type", "application/json"}}, body};
  };
  struct Case {
    const char* shows;
    HttpRequest request;
    int status;
    std::vector<std::string> landed;
  };
  const std::vector<Case> cases = {
      {"a POST keeps the 307 it was answered", post("/moved/307"), 307, {}},
      {"a POST keeps the 308 it was answered", post("/moved/308"), 308, {}},
      {"a GET follows the 307 to http", get(secure.url("/moved/307")), 204, {"GET "}},
  };
  auto client = make_http_client_trusting_test_root(HttpClientOptions{std::chrono::seconds{10}, 10},
                                                    secure.root_certificate_pem());
  ASSERT_TRUE(client.has_value());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shows);
    {
      std::lock_guard lock{landed_mutex};
      landed.clear();
    }
    RecordingHandler handler;
    auto sent = (*client)->send(c.request, handler);
    ASSERT_TRUE(sent.has_value()) << sent.error().description;
    EXPECT_EQ(handler.status, c.status);
    std::lock_guard lock{landed_mutex};
    EXPECT_EQ(landed, c.landed);
  }
}

TEST(HttpRedirectPolicy, ARequestWithABodyFollowsOnlyWhatKeepsItsBodyAndItsTransport) {
  enum class Request { get, with_body };
  enum class Redirect { followed, final_answer };
  struct Case {
    const char* shows;
    int status;
    Request request;
    const char* from;
    const char* to;
    Redirect redirect;
  };
  const std::vector<Case> cases = {
      {"a GET follows 301", 301, Request::get, "http", "http", Redirect::followed},
      {"a GET follows 303", 303, Request::get, "https", "https", Redirect::followed},
      {"a GET follows 308", 308, Request::get, "http", "https", Redirect::followed},
      {"a GET may leave https for http", 302, Request::get, "https", "http", Redirect::followed},
      {"300 is not followed", 300, Request::get, "http", "http", Redirect::final_answer},
      {"a body does not follow 301", 301, Request::with_body, "http", "http", Redirect::final_answer},
      {"a body does not follow 302", 302, Request::with_body, "https", "https", Redirect::final_answer},
      {"a body does not follow 303", 303, Request::with_body, "http", "http", Redirect::final_answer},
      {"a body follows 307", 307, Request::with_body, "http", "http", Redirect::followed},
      {"a body follows 308 to https", 308, Request::with_body, "http", "https", Redirect::followed},
      {"a body does not leave https for http on 307", 307, Request::with_body, "https", "http",
       Redirect::final_answer},
      {"a body does not leave https for http on 308", 308, Request::with_body, "https", "http",
       Redirect::final_answer},
  };
  for (const auto& c : cases)
    EXPECT_EQ(follows_redirect(c.status, c.request == Request::with_body, c.from, c.to),
              c.redirect == Redirect::followed)
        << c.shows;
}

TEST(CurlHttpClient, TransportFailuresAreDescribedWithTheirUrl) {
  LoopbackHttpServer server;
  server.server().Get("/silent", [&](const httplib::Request&, httplib::Response& response) {
    server.wait_until_released();
    response.set_content("late", "text/plain");
  });
  server.server().Get("/cut", [](const httplib::Request&, httplib::Response& response) {
    response.set_content_provider(1000, "text/plain", [](size_t offset, size_t, httplib::DataSink& sink) {
      if (offset > 0) return false;  // breaks the connection after the first piece
      sink.write("0123456789", 10);
      return true;
    });
  });
  std::string closed_url;
  {
    LoopbackHttpServer closed;
    closed_url = closed.url("/gone");
  }

  struct Case {
    const char* shows;
    std::string url;
    HttpFailureKind kind;
    std::string description;
  };
  const std::vector<Case> cases = {
      {"no answer within the time-out", server.url("/silent"), HttpFailureKind::timeout,
       "error sending request for url (" + server.url("/silent") + ")"},
      {"a body that breaks off", server.url("/cut"), HttpFailureKind::body,
       "request or response body error for url (" + server.url("/cut") + ")"},
      {"nothing listening", closed_url, HttpFailureKind::request,
       "error sending request for url (" + closed_url + ")"},
  };
  auto client = client_with_timeout(std::chrono::milliseconds{700});
  for (const auto& c : cases) {
    RecordingHandler handler;
    auto sent = client->send(get(c.url), handler);
    ASSERT_FALSE(sent.has_value()) << c.shows;
    EXPECT_EQ(sent.error().kind, c.kind) << c.shows;
    EXPECT_EQ(sent.error().description, c.description) << c.shows;
  }
}

TEST(CurlHttpClient, AUrlThatTheUrlStandardRefusesIsNeverSent) {
  LoopbackHttpServer server;
  std::atomic<int> arrived{0};
  auto count = [&](const httplib::Request&, httplib::Response& response) {
    ++arrived;
    response.status = 204;
  };
  server.server().Get(".*", count);
  server.server().Post(".*", count);
  const std::string authority = "127.0.0.1:" + std::to_string(server.port());

  struct Case {
    const char* shows;
    std::string method;
    std::string url;
    std::string description;
  };
  const std::vector<Case> cases = {
      {"a backslash in the password, on a GET", "GET", "http://jdoe:S3cret\\Pass@" + authority + "/api/x",
       "builder error for url (http://" + authority + "/api/x): invalid URL (invalid port)"},
      {"a backslash in the password, on a POST", "POST",
       "http://jdoe:S3cret\\Pass@" + authority + "/api/agents/commands/c1/result",
       "builder error for url (http://" + authority +
           "/api/agents/commands/c1/result): invalid URL (invalid port)"},
  };
  auto client = client_with_timeout();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shows);
    RecordingHandler handler;
    std::optional<std::string> body;
    if (c.method == "POST") body = "{}";
    auto sent = client->send(HttpRequest{c.method, c.url, {}, body}, handler);
    ASSERT_FALSE(sent.has_value());
    EXPECT_EQ(sent.error().kind, HttpFailureKind::builder);
    EXPECT_EQ(sent.error().description, c.description);
    EXPECT_EQ(handler.heads, 0);
  }
  EXPECT_EQ(arrived, 0) << "no request reached the server";
}

TEST(CurlHttpClient, ARequestWhoseConnectionDiesAfterItWasReadFailsAndIsNotSentAgain) {
  struct Case {
    const char* shows;
    std::string method;
  };
  const std::vector<Case> cases = {{"a GET", "GET"}, {"a POST", "POST"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shows);
    // The first request is answered and its connection kept open; the second is read and its connection
    // closed without a word; any later one is answered again.
    RawReplyServer server{[](int request, std::string_view) {
      if (request == 1) return RawAnswer{};
      return RawAnswer{"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", true};
    }};
    auto client = client_with_timeout();
    auto send = [&] {
      RecordingHandler handler;
      std::optional<std::string> body;
      if (c.method == "POST") body = "{\"result\":1}";
      return client->send(HttpRequest{c.method, server.url("/r"), {}, body}, handler);
    };
    ASSERT_TRUE(send().has_value());
    auto dropped = send();
    ASSERT_FALSE(dropped.has_value());
    EXPECT_EQ(dropped.error().kind, HttpFailureKind::request);
    EXPECT_EQ(dropped.error().description, "error sending request for url (" + server.url("/r") + ")");
    EXPECT_EQ(server.requests(), 2) << "the dropped request went out once";
    ASSERT_TRUE(send().has_value()) << "the client is usable after it";
    EXPECT_EQ(server.requests(), 3);
  }
}

TEST(CurlHttpClient, CertificatesAreVerified) {
  testing::LoopbackHttpsServer server;
  ASSERT_TRUE(server.valid());
  auto client = client_with_timeout();
  RecordingHandler handler;
  auto sent = client->send(get(server.url("/odata/")), handler);
  ASSERT_FALSE(sent.has_value()) << "a self-signed certificate is not trusted";
  EXPECT_EQ(sent.error().kind, HttpFailureKind::request);
  EXPECT_EQ(handler.heads, 0);
}

TEST(CurlHttpClient, ProxyVariablesInEitherLetterCase) {
  LoopbackHttpServer proxy;
  std::vector<std::string> proxied_targets;
  std::mutex proxied_mutex;
  proxy.server().Get(".*", [&](const httplib::Request& request, httplib::Response& response) {
    std::lock_guard lock{proxied_mutex};
    proxied_targets.push_back(request.target);
    response.set_content("via proxy", "text/plain");
  });
  LoopbackHttpServer origin;
  origin.server().Get("/direct", [](const httplib::Request&, httplib::Response& response) {
    response.set_content("direct", "text/plain");
  });
  const std::string proxy_url = "http://127.0.0.1:" + std::to_string(proxy.port());

  struct Case {
    const char* shows;
    std::map<std::string, std::string> environment;
    std::string url;
    std::string body;
  };
  const std::vector<Case> cases = {
      {"upper-case HTTP_PROXY",
       {{"HTTP_PROXY", proxy_url}},
       "http://velmorant-origin.invalid/a",
       "via proxy"},
      {"lower-case http_proxy",
       {{"http_proxy", proxy_url}},
       "http://velmorant-origin.invalid/b",
       "via proxy"},
      {"ALL_PROXY as the fallback",
       {{"ALL_PROXY", proxy_url}},
       "http://velmorant-origin.invalid/c",
       "via proxy"},
      {"NO_PROXY exempts a host",
       {{"HTTP_PROXY", proxy_url}, {"NO_PROXY", "127.0.0.1"}},
       origin.url("/direct"),
       "direct"},
      {"no_proxy in lower case",
       {{"ALL_PROXY", proxy_url}, {"no_proxy", "127.0.0.1"}},
       origin.url("/direct"),
       "direct"},
      {"HTTPS_PROXY leaves plain HTTP direct", {{"HTTPS_PROXY", proxy_url}}, origin.url("/direct"), "direct"},
  };
  for (const auto& c : cases) {
    ScopedProxyEnvironment environment;
    for (const auto& [name, value] : c.environment) environment.set(name, value);
    auto client = client_with_timeout();
    auto reply = client->fetch(get(c.url), kBodyLimit);
    ASSERT_TRUE(reply.has_value()) << c.shows << ": " << reply.error().description;
    EXPECT_EQ(reply->body, c.body) << c.shows;
  }
  std::lock_guard lock{proxied_mutex};
  EXPECT_EQ(proxied_targets, (std::vector<std::string>{"http://velmorant-origin.invalid/a",
                                                       "http://velmorant-origin.invalid/b",
                                                       "http://velmorant-origin.invalid/c"}));
}

TEST(HttpClientTexts, StatusTextAndFailureDescriptions) {
  EXPECT_EQ(http_status_text(503), "503 Service Unavailable");
  EXPECT_EQ(http_status_text(404), "404 Not Found");
  EXPECT_EQ(http_status_text(299), "299 <unknown status code>");
  EXPECT_EQ(describe_http_failure(HttpFailureKind::decode, std::string_view{"http://h/p"}),
            "error decoding response body for url (http://h/p)");
  EXPECT_EQ(describe_http_failure(HttpFailureKind::builder, std::nullopt), "builder error");
}

TEST(HttpClientTexts, FailureDescriptionsLeaveOutTheUserAndPassword) {
  struct Case {
    const char* shows;
    std::string_view url;
    std::string_view shown;
  };
  const std::vector<Case> cases = {
      {"user and password", "http://user:secret@127.0.0.1:8080/api/x?a=b", "http://127.0.0.1:8080/api/x?a=b"},
      {"user alone", "https://user@host/p", "https://host/p"},
      {"an empty user and password", "http://:@host/p", "http://host/p"},
      {"a password holding an encoded @", "http://u:p%40ss@host", "http://host"},
      {"an @ in the path or query stays", "http://host/a@b?c=d@e#f@g", "http://host/a@b?c=d@e#f@g"},
      {"a text that is no URL", "user:secret@host/api", "host/api"},
      {"a URL in the query does not count as the scheme", "host/p?next=http://a@b", "host/p?next=http://a@b"},
      {"no credentials, every byte kept", "http://HOST:80/%7e/a?q#f", "http://HOST:80/%7e/a?q#f"},
      {"a backslash in the password", "http://jdoe:S3cret\\Pass@127.0.0.1:9/api", "http://127.0.0.1:9/api"},
      {"a slash, a hash and a question mark in the password", "http://user:s/e#c?r@host/p", "http://host/p"},
      {"several @ in the user and password", "http://a@b:secret@c@host/p", "http://host/p"},
      {"backslashes for the slashes", "http:\\\\user:secret@host\\p", "http:\\\\host\\p"},
      {"one slash after the scheme", "http:/user:secret@host/p", "http:/host/p"},
      {"no slash after the scheme", "http:user:secret@host/p", "http:host/p"},
      {"an upper-case scheme", "HTTP://user:secret@host/p", "HTTP://host/p"},
      {"tabs and newlines, which the parser drops", "ht\ttp://us\ner:sec\r\tret@host/p", "ht\ttp://host/p"},
      {"blanks and controls ahead", " \x01http://user:secret@host/p", " \x01http://host/p"},
      {"control characters in the password",
       "http://user:se\x01\x7f"
       "cret@host/p",
       "http://host/p"},
      {"a backslash in a scheme where it is no delimiter", "foo://user:se\\cret@host/p", "foo://host/p"},
      {"a file URL, which takes no credentials", "file://user:secret@host/p", "file://host/p"},
      {"no scheme and a backslash", "user:se\\cret@host/api", "host/api"},
      {"no scheme and a slash", "user:pa/ss@host/api", "host/api"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(describe_http_failure(HttpFailureKind::request, c.url),
              "error sending request for url (" + std::string(c.shown) + ")")
        << c.shows;
  }
}

}  // namespace
}  // namespace velmorant
