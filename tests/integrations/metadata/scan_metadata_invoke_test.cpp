// "scan_metadata" from end to end: velmorant-invoke against OData servers on the loopback address.

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>

#include "integrations/metadata/odata_document_fetch.hpp"
#include "integrations/metadata/scan_request.hpp"
#include "support/json_parse.hpp"
#include "support/json_write.hpp"
#include "testing/generated_edmx.hpp"
#include "testing/invoke_process.hpp"
#include "testing/loopback_http_server.hpp"
#include "testing/loopback_https_server.hpp"
#include "testing/test_data.hpp"

namespace velmorant {
namespace {

using testing::find_answer;
using testing::generated_edmx;
using testing::invoke_line;
using testing::LoopbackHttpServer;
using testing::run_invoke;

// Builds the args of one call, {"request":{"endpoint":...}}. timeoutMs is added only when given,
// so calls without it exercise the default time-out.
JsonValue scan_args(const std::string& endpoint, std::optional<std::uint64_t> timeout_ms = std::nullopt) {
  JsonValue request = {{"endpoint", endpoint}};
  if (timeout_ms) request["timeoutMs"] = *timeout_ms;
  return JsonValue{{"request", request}};
}

// The answer line of one call, split into whether it resolved and the value.
struct Answer {
  // ok is true only when the line parses as an object containing ok. value then holds ok, and
  // otherwise err. value stays default when the line does not parse.
  bool ok = false;
  JsonValue value;
  std::string line;
};

// Sends every call to one velmorant-invoke process with ids 0 to n − 1, then pulls each answer out
// by its id. answers[i] therefore belongs to args_list[i] whatever order the replies arrived in.
// One process per batch lets tests count server requests across calls and lets scans overlap.
std::vector<Answer> scan_all(const std::vector<JsonValue>& args_list,
                             const std::map<std::string, std::string>& environment = {}) {
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < args_list.size(); ++i)
    lines.push_back(invoke_line(JsonValue(i), "scan_metadata", args_list[i]));
  auto run = run_invoke(lines, environment);
  std::vector<Answer> answers;
  for (std::size_t i = 0; i < args_list.size(); ++i) {
    Answer answer;
    answer.line = find_answer(run, JsonValue(i));
    auto parsed = parse_json(answer.line);
    if (parsed && parsed->is_object()) {
      answer.ok = parsed->contains("ok");
      answer.value = answer.ok ? (*parsed)["ok"] : (*parsed)["err"];
    }
    answers.push_back(std::move(answer));
  }
  return answers;
}

// A single call on the same path, for cases that need a server of their own.
Answer scan(const JsonValue& args) {
  return scan_all({args}).front();
}

// A resolved answer renders as (resolved), so an unexpected success fails an error comparison with
// a readable text.
std::string error_text(const Answer& answer) {
  return answer.ok ? "(resolved)" : to_compact_text(answer.value);
}

// Serves a service document at /odata/ and the given $metadata body at /odata/$metadata.
void serve_publication(LoopbackHttpServer& server, std::string metadata) {
  server.server().Get("/odata/", [](const httplib::Request&, httplib::Response& response) {
    response.set_content(R"({"value":[]})", "application/json");
  });
  // The route is a regular expression, so $ is escaped to match a literal dollar sign. The body is
  // moved into the handler, which then owns it for the server's life.
  server.server().Get(R"(/odata/\$metadata)",
                      [metadata = std::move(metadata)](const httplib::Request&, httplib::Response& response) {
                        response.set_content(metadata, "application/xml");
                      });
}

// Scans every stored EDMX document twice in one run. A document may resolve to emptyMetadata, but
// then both rounds must give the same error. Otherwise the three source URLs must follow the root,
// and both rounds must agree on schemaHash and snapshotId.
TEST(ScanMetadataCommand, EveryRealDocumentScansWithAStableHash) {
  const auto documents = testing::edmx_documents();
  ASSERT_TRUE(documents) << documents.error();
  std::vector<std::string> names;
  std::map<std::string, std::string> bodies;
  for (const std::filesystem::path& document : *documents) {
    const auto body = testing::read_whole_file(document);
    ASSERT_TRUE(body) << body.error();
    names.push_back(document.filename().string());
    bodies[names.back()] = *body;
  }

  LoopbackHttpServer server;
  // Every /<name>/ root answers with an empty body. The $metadata route maps the first path
  // segment back to a stored file, and an unknown name gets 404.
  server.server().Get(R"(/([^/]+)/)", [](const httplib::Request&, httplib::Response& response) {
    response.set_content("", "application/json");
  });
  server.server().Get(R"(/([^/]+)/\$metadata)",
                      [&](const httplib::Request& request, httplib::Response& response) {
                        auto body = bodies.find(std::string(request.matches[1]));
                        if (body == bodies.end()) {
                          response.status = 404;
                          return;
                        }
                        response.set_content(body->second, "application/xml");
                      });

  std::vector<JsonValue> args;
  // Round 0 fills args[0..n−1] and round 1 fills args[n..2n−1], so answers[i] and answers[i + n]
  // are the same document.
  for (int round = 0; round < 2; ++round)
    for (const auto& name : names) args.push_back(scan_args(server.url("/" + name + "/")));
  const auto answers = scan_all(args);
  for (std::size_t i = 0; i < names.size(); ++i) {
    const Answer& first = answers[i];
    const Answer& second = answers[i + names.size()];
    if (!first.ok) {
      EXPECT_EQ(first.value.value("code", ""), "emptyMetadata") << names[i] << ": " << first.line;
      EXPECT_EQ(second.value, first.value) << names[i];
      continue;
    }
    const JsonValue& snapshot = first.value;
    // For a document named a.xml, the endpoint and serviceDocumentUrl are server.url("/a.xml/")
    // and metadataUrl is that text with $metadata appended.
    const std::string root = server.url("/" + names[i] + "/");
    EXPECT_EQ(snapshot["source"]["endpoint"], root) << names[i];
    EXPECT_EQ(snapshot["source"]["serviceDocumentUrl"], root) << names[i];
    EXPECT_EQ(snapshot["source"]["metadataUrl"], root + "$metadata") << names[i];
    EXPECT_FALSE(snapshot["objects"].empty()) << names[i];
    ASSERT_TRUE(second.ok) << names[i];
    EXPECT_EQ(second.value["schemaHash"], snapshot["schemaHash"]) << names[i];
    EXPECT_EQ(second.value["snapshotId"], snapshot["snapshotId"]) << names[i];
  }
}

TEST(ScanMetadataCommand, TheReplyKeepsDeclaredOrderAndTheSourceAsReceived) {
  LoopbackHttpServer server;
  serve_publication(server, generated_edmx(2000));
  // The endpoint has spaces around it, an upper-case scheme and a $metadata path. All three source
  // URLs must still come back as the plain service root, while authRef and correlationId come back
  // byte for byte, spaces and all.
  JsonValue request = {
      {"endpoint", "  HTTP://127.0.0.1:" + std::to_string(server.port()) + "/odata/$metadata "},
      {"authRef", " vault:odata-reader "},
      {"correlationId", "password=kept-as-is"}};
  const Answer answer = scan(JsonValue{{"request", request}});
  ASSERT_TRUE(answer.ok) << answer.line;
  // The search runs on the raw line, so key order is checked as well as the values.
  EXPECT_NE(answer.line.find(R"("ok":{"snapshotId":"metadata-)"), std::string::npos) << answer.line;
  const std::string root = server.url("/odata/");
  EXPECT_NE(
      answer.line.find(R"("source":{"endpoint":")" + root + R"(","serviceDocumentUrl":")" + root +
                       R"(","metadataUrl":")" + root + R"($metadata","authRef":" vault:odata-reader ",)" +
                       R"("correlationId":"password=kept-as-is"},"collectedAtUnixMs":)"),
      std::string::npos)
      << answer.line;
}

TEST(ScanMetadataCommand, RefusedStatusesAndRedirects) {
  LoopbackHttpServer server;
  std::atomic<int> metadata_requests{0};
  // Registers a root route and a $metadata route under one prefix with the given statuses. Every
  // $metadata hit is counted whatever it answers, which shows which scans got past the root.
  auto status_route = [&](const std::string& prefix, int root_status, int metadata_status) {
    server.server().Get(prefix + "/", [root_status](const httplib::Request&, httplib::Response& response) {
      response.status = root_status;
      // The other roots send text that is neither XML nor JSON, yet the meta cases still reach
      // $metadata, so a 2xx root is accepted whatever its body.
      if (root_status != 204) response.set_content("not xml, not json", "text/plain");
    });
    server.server().Get(prefix + R"(/\$metadata)",
                        [&, metadata_status](const httplib::Request&, httplib::Response& response) {
                          ++metadata_requests;
                          response.status = metadata_status;
                          response.set_content(generated_edmx(2000), "application/xml");
                        });
  };
  status_route("/root404", 404, 200);
  status_route("/meta404", 200, 404);
  status_route("/meta401", 200, 401);
  status_route("/meta503", 200, 503);
  status_route("/meta429", 200, 429);
  status_route("/empty204", 204, 200);
  // /moved/ redirects with an absolute Location and its $metadata with a relative one. Both lead
  // to /empty204/, so the scan must end in a snapshot.
  server.server().Get("/moved/", [&](const httplib::Request&, httplib::Response& response) {
    response.status = 301;
    response.set_header("Location", server.url("/empty204/"));
  });
  server.server().Get(R"(/moved/\$metadata)", [](const httplib::Request&, httplib::Response& response) {
    response.status = 307;
    response.set_header("Location", "/empty204/$metadata");
  });
  // A 302 with no Location cannot be followed, so it is reported as a refused status at the root.
  server.server().Get("/nowhere/",
                      [](const httplib::Request&, httplib::Response& response) { response.status = 302; });

  const std::string root_text =
      "Verify that the OData service root is published and reachable from this workstation.";
  const std::string metadata_text =
      "Verify that the OData $metadata endpoint is published and accessible to this user.";
  struct Case {
    const char* shows;
    std::string path;
    std::string error;  // empty: a snapshot
  };
  // 401 and 404 are refused for good, while 503 and 429 may be retried. A root that fails stops
  // the scan before $metadata is asked for.
  const std::vector<Case> cases = {
      {"a root that answers 404 stops the scan", "/root404/",
       R"({"code":"serviceDocumentUnavailable","remediation":")" + root_text +
           R"(","retryable":false,"status":404})"},
      {"404 on $metadata", "/meta404/",
       R"({"code":"metadataUnavailable","remediation":")" + metadata_text +
           R"(","retryable":false,"status":404})"},
      {"401 is not retryable", "/meta401/",
       R"({"code":"metadataUnavailable","remediation":")" + metadata_text +
           R"(","retryable":false,"status":401})"},
      {"503 is retryable", "/meta503/",
       R"({"code":"metadataUnavailable","remediation":")" + metadata_text +
           R"(","retryable":true,"status":503})"},
      {"429 is retryable", "/meta429/",
       R"({"code":"metadataUnavailable","remediation":")" + metadata_text +
           R"(","retryable":true,"status":429})"},
      {"204 with no body proves the root", "/empty204/", ""},
      {"redirects with a location are followed", "/moved/", ""},
      {"a redirect without a location is a refused status", "/nowhere/",
       R"({"code":"serviceDocumentUnavailable","remediation":")" + root_text +
           R"(","retryable":false,"status":302})"},
  };
  std::vector<JsonValue> args;
  for (const auto& c : cases) args.push_back(scan_args(server.url(c.path)));
  const auto answers = scan_all(args);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    if (cases[i].error.empty()) {
      EXPECT_TRUE(answers[i].ok) << cases[i].shows << ": " << answers[i].line;
    } else {
      EXPECT_EQ(error_text(answers[i]), cases[i].error) << cases[i].shows;
    }
  }
  // Only the scans whose root answered asked for $metadata: meta404, 401, 503, 429, empty204 twice
  // (directly and through the redirect).
  EXPECT_EQ(metadata_requests.load(), 6);
}

TEST(ScanMetadataCommand, TheSizeLimitHoldsForDeclaredAndChunkedBodies) {
  // Only the size counts here, so the documents are small ones padded with blanks: they scan at once and
  // answer in a few hundred bytes, where 16 MiB of objects takes a slow machine most of a minute to scan,
  // answer and read back. Each body is made before any request and sent in one write, and the time-out is
  // the largest a scan takes: no case waits for it, so no machine is too slow for it.
  auto padded_edmx = [](std::size_t size) {
    std::string document = generated_edmx(2000);
    document.insert(document.rfind("</Schema>"), size - document.size(), ' ');
    return document;
  };
  // exact is the largest body accepted, and over is one byte more.
  const std::string exact = padded_edmx(kMaxODataDocumentBytes);
  const std::string over = padded_edmx(kMaxODataDocumentBytes + 1);
  ASSERT_EQ(exact.size(), kMaxODataDocumentBytes);
  ASSERT_EQ(over.size(), kMaxODataDocumentBytes + 1);
  LoopbackHttpServer server;
  server.server().Get(R"(/([a-z]+)/)", [](const httplib::Request&, httplib::Response& response) {
    response.set_content("", "application/json");
  });
  // Registers /name/$metadata, served with a Content-Length or chunked without one. body is
  // captured by reference. This holds because exact and over are declared before the server and so
  // outlive it.
  auto serve = [&](const std::string& name, const std::string& body, bool chunked) {
    server.server().Get("/" + name + R"(/\$metadata)", [&body, chunked](const httplib::Request&,
                                                                        httplib::Response& response) {
      if (!chunked) {
        response.set_content(body, "application/xml");
        return;
      }
      // No Content-Length: the whole body as one chunk.
      response.set_chunked_content_provider("application/xml", [&body](size_t, httplib::DataSink& sink) {
        // The chunked reply gives no declared length, so only the counted bytes can trigger the
        // limit.
        sink.write(body.data(), body.size());
        sink.done();
        return true;
      });
    });
  };
  serve("exact", exact, false);
  serve("exactchunked", exact, true);
  serve("over", over, false);
  serve("overchunked", over, true);
  // Declares one byte too many and then sends nothing: refused on the head alone.
  server.server().Get(R"(/declared/\$metadata)", [](const httplib::Request&, httplib::Response& response) {
    // The provider returns false at once, so no body follows the head. The case passes only if the
    // refusal comes from the declared length.
    response.set_content_provider(kMaxODataDocumentBytes + 1, "application/xml",
                                  [](size_t, size_t, httplib::DataSink&) { return false; });
  });

  const std::string too_large =
      R"({"code":"metadataUnavailable","remediation":"The OData $metadata response exceeded the 16 MB size limit. )"
      R"(Reduce the number of published objects or contact your 1C administrator.","retryable":false,"status":null})";
  struct Case {
    const char* shows;
    std::string path;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"exactly the limit, declared", "/exact/", ""},
      {"exactly the limit, chunked", "/exactchunked/", ""},
      {"one byte more, declared", "/over/", too_large},
      {"one byte more, chunked", "/overchunked/", too_large},
      {"a declared length over the limit", "/declared/", too_large},
  };
  for (const auto& c : cases) {
    // Each case runs in its own invoke process with the largest time-out the request allows.
    const Answer answer = scan(scan_args(server.url(c.path), kMaxScanTimeoutMs));
    if (c.error.empty()) {
      EXPECT_TRUE(answer.ok) << c.shows << ": " << answer.line.substr(0, 400);
    } else {
      EXPECT_EQ(error_text(answer), c.error) << c.shows;
    }
  }
}

// Four ways of getting no usable reply, all retryable with status null. The first three fail at
// the service root and report serviceDocumentUnavailable. Only the cut body gets past the root and
// reports metadataUnavailable.
TEST(ScanMetadataCommand, NoResponseIsRetryableWithoutStatus) {
  LoopbackHttpServer server;
  server.server().Get("/silent/", [&](const httplib::Request&, httplib::Response& response) {
    // The handler blocks until the server releases it, so the scan's 400 ms time-out ends the
    // request first.
    server.wait_until_released();
    response.set_content("", "text/plain");
  });
  server.server().Get("/cut/", [](const httplib::Request&, httplib::Response& response) {
    response.set_content("", "text/plain");
  });
  server.server().Get(R"(/cut/\$metadata)", [](const httplib::Request&, httplib::Response& response) {
    // Declares 50000 bytes but writes only 1000 on the first call and returns false on the next,
    // so the connection ends with the body short.
    response.set_content_provider(50000, "application/xml",
                                  [](size_t offset, size_t, httplib::DataSink& sink) {
                                    if (offset > 0) return false;
                                    const std::string part = generated_edmx(20000).substr(0, 1000);
                                    sink.write(part.data(), part.size());
                                    return true;
                                  });
  });
  // This server's certificate is not among the built-in roots, so the handshake fails before any
  // status.
  testing::LoopbackHttpsServer secure;
  ASSERT_TRUE(secure.valid());
  std::string closed_url;
  {
    // The server is destroyed at the end of the block, so closed_url names a port whose listener
    // is gone.
    LoopbackHttpServer closed;
    closed_url = closed.url("/odata/");
  }

  const std::string root_unreachable =
      R"({"code":"serviceDocumentUnavailable","remediation":"Verify that the OData service root is published and )"
      R"(reachable from this workstation.","retryable":true,"status":null})";
  struct Case {
    const char* shows;
    JsonValue args;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"a server that never answers meets the time-out", scan_args(server.url("/silent/"), 400),
       root_unreachable},
      {"nothing listening", scan_args(closed_url), root_unreachable},
      {"a self-signed certificate", scan_args(secure.url("/odata/")), root_unreachable},
      {"a $metadata body cut off mid-way", scan_args(server.url("/cut/")),
       R"({"code":"metadataUnavailable","remediation":"Verify that the OData $metadata endpoint is published and )"
       R"(accessible to this user.","retryable":true,"status":null})"},
  };
  std::vector<JsonValue> args;
  for (const auto& c : cases) args.push_back(c.args);
  const auto answers = scan_all(args);
  for (std::size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ(error_text(answers[i]), cases[i].error) << cases[i].shows;
}

// A body that is not valid UTF-8 gives its own xmlParse reason, while a leading byte-order mark is
// accepted. A JSON body gets past this check but yields emptyMetadata, and malformed XML gives the
// well-formed reason.
TEST(ScanMetadataCommand, TheMetadataTextMustBeStrictUtf8) {
  const std::string valid = generated_edmx(3000);
  struct Case {
    const char* shows;
    std::string body;
    std::string error;
  };
  const std::string not_utf8 =
      R"({"code":"xmlParse","reason":"The OData $metadata response is not valid UTF-8.","remediation":"Check the )"
      R"(1C OData publication and retry the scan."})";
  const std::vector<Case> cases = {
      {"a byte 0xFF", valid.substr(0, 200) + "\xFF" + valid.substr(200), not_utf8},
      {"a truncated sequence at the end", valid + "\xD0", not_utf8},
      {"an encoded surrogate", valid.substr(0, 200) + "\xED\xA0\x80" + valid.substr(200), not_utf8},
      {"a byte-order mark passes", "\xEF\xBB\xBF" + valid, ""},
      {"a JSON body has nothing to classify", "{\"value\":[]}",
       R"({"code":"emptyMetadata","remediation":"Verify that the 1C OData publication exposes at least one )"
       R"(metadata object to this user."})"},
      {"a mismatched end tag", "<edmx:Edmx><Schema></edmx:Edmx>",
       R"({"code":"xmlParse","reason":"The OData $metadata response is not well-formed XML.","remediation":"Check )"
       R"(the 1C OData publication and retry the scan."})"},
  };
  for (const auto& c : cases) {
    // Each case needs its own server, since the body differs. The endpoint has no trailing slash,
    // yet the valid case must reach the /odata/ route.
    LoopbackHttpServer server;
    serve_publication(server, c.body);
    const Answer answer = scan(scan_args(server.url("/odata")));
    if (c.error.empty()) {
      EXPECT_TRUE(answer.ok) << c.shows << ": " << answer.line;
    } else {
      EXPECT_EQ(error_text(answer), c.error) << c.shows;
    }
  }
}

// HTTP_PROXY points at a loopback proxy and the other proxy variables are overridden. The origin
// host is under the reserved .invalid name, which does not resolve, so a success shows the scan's
// requests went through the proxy.
TEST(ScanMetadataCommand, BothRequestsGoThroughTheProxyOfTheEnvironment) {
  LoopbackHttpServer proxy;
  std::vector<std::string> targets;
  std::mutex mutex;
  // A forward proxy receives the absolute URL as the request target, and that target is what is
  // recorded.
  proxy.server().Get(".*", [&](const httplib::Request& request, httplib::Response& response) {
    std::lock_guard lock{mutex};
    // The harness's command bus polls its service through the same proxy; only the scan counts here.
    if (request.target.starts_with("http://velmorant-origin.invalid/")) targets.push_back(request.target);
    if (request.target.ends_with("$metadata"))
      response.set_content(generated_edmx(2000), "application/xml");
    else
      response.set_content("", "application/json");
  });
  std::map<std::string, std::string> environment;
  for (const char* name :
       {"http_proxy", "https_proxy", "all_proxy", "no_proxy", "HTTPS_PROXY", "ALL_PROXY", "NO_PROXY"})
    environment[name] = "\x01unset";
  environment["HTTP_PROXY"] = "http://127.0.0.1:" + std::to_string(proxy.port());
  const auto answers = scan_all({scan_args("http://velmorant-origin.invalid/odata")}, environment);
  EXPECT_TRUE(answers.front().ok) << answers.front().line;
  std::lock_guard lock{mutex};
  // Exactly two scan requests, in order: the service root with its slash added, then $metadata.
  EXPECT_EQ(targets, (std::vector<std::string>{"http://velmorant-origin.invalid/odata/",
                                               "http://velmorant-origin.invalid/odata/$metadata"}));
}

TEST(ScanMetadataCommand, TwoScansOverlap) {
  // Each $metadata reply waits until both scans have asked for theirs, so both must be under way at once.
  LoopbackHttpServer server;
  std::mutex mutex;
  std::condition_variable both_arrived;
  int arrived = 0;
  // Both routes share arrived, guarded by mutex, and wake each other through both_arrived.
  for (const std::string name : {"first", "second"}) {
    server.server().Get("/" + name + "/", [](const httplib::Request&, httplib::Response& response) {
      response.set_content("", "application/json");
    });
    server.server().Get("/" + name + R"(/\$metadata)",
                        [&](const httplib::Request&, httplib::Response& response) {
                          std::unique_lock lock{mutex};
                          ++arrived;
                          both_arrived.notify_all();
                          // wait_for gives up after 20 seconds, inside each scan's 30000 ms
                          // time-out, so a handler never holds its reply past the scan's limit.
                          both_arrived.wait_for(lock, std::chrono::seconds{20}, [&] { return arrived >= 2; });
                          response.set_content(generated_edmx(2000), "application/xml");
                        });
  }
  const auto answers =
      scan_all({scan_args(server.url("/first/"), 30000), scan_args(server.url("/second/"), 30000)});
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_TRUE(answers[0].ok) << answers[0].line;
  EXPECT_TRUE(answers[1].ok) << answers[1].line;
  std::lock_guard lock{mutex};
  EXPECT_EQ(arrived, 2);
}

// Calls that fail the argument reader, or one of the checks on endpoint, authRef and timeout, must
// be answered without any HTTP request, and requests stays 0 across all seven. Reader errors come
// back as one plain string, while check failures come back as a coded object.
TEST(ScanMetadataCommand, RequestsThatFailTheReaderOrAGateNeverReachTheNetwork) {
  LoopbackHttpServer server;
  std::atomic<int> requests{0};
  // Any path would be counted, so even one stray request fails the final check.
  server.server().Get(".*", [&](const httplib::Request&, httplib::Response& response) {
    ++requests;
    response.set_content(generated_edmx(2000), "application/xml");
  });
  const std::string root = server.url("/odata/");
  struct Case {
    const char* shows;
    JsonValue args;
    std::string answer;
  };
  // The request takes the object form with only the four named keys, or the array form of exactly
  // four: endpoint, authRef, timeoutMs, correlationId. When several values are wrong, the endpoint
  // is reported first, then authRef, then the time-out. A blank " " endpoint counts as empty, and
  // 120001 is one past the allowed range.
  const std::vector<Case> cases = {
      {"a fifth key", JsonValue{{"request", {{"endpoint", root}, {"extra", 1}}}},
       R"("invalid args `request` for command `scan_metadata`: unknown field `extra`, expected one of `endpoint`, )"
       R"(`authRef`, `timeoutMs`, `correlationId`")"},
      {"an array of three", JsonValue{{"request", JsonValue::array({root, nullptr, nullptr})}},
       R"("invalid args `request` for command `scan_metadata`: invalid length 3, expected struct )"
       R"(ScanMetadataRequest with 4 elements")"},
      {"a negative time-out is a reader error",
       JsonValue{{"request", {{"endpoint", root}, {"timeoutMs", -1}}}},
       R"("invalid args `request` for command `scan_metadata`: invalid value: integer `-1`, expected u64")"},
      {"no request at all", JsonValue::object(),
       R"("invalid args `request` for command `scan_metadata`: command scan_metadata missing required key )"
       R"(request")"},
      {"the endpoint fault comes first", JsonValue{{"request", {{"endpoint", " "}, {"timeoutMs", 0}}}},
       R"({"code":"invalidEndpoint","reason":"Endpoint cannot be empty.","remediation":"Provide the 1C OData )"
       R"(service root URL."})"},
      {"then the authRef fault",
       JsonValue{{"request", {{"endpoint", root}, {"authRef", ""}, {"timeoutMs", 0}}}},
       R"({"code":"invalidAuthRef","reason":"authRef cannot be empty when provided.","remediation":"Omit authRef )"
       R"(or provide an opaque secure credential reference."})"},
      {"then the time-out", JsonValue{{"request", JsonValue::array({root, nullptr, 120001, nullptr})}},
       R"({"code":"invalidTimeout","reason":"timeoutMs must be between 1 and 120000.","remediation":"Use a )"
       R"(bounded timeout to avoid hanging the local agent."})"},
  };
  std::vector<JsonValue> args;
  for (const auto& c : cases) args.push_back(c.args);
  const auto answers = scan_all(args);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_FALSE(answers[i].ok) << cases[i].shows;
    EXPECT_EQ(to_compact_text(answers[i].value), cases[i].answer) << cases[i].shows;
  }
  EXPECT_EQ(requests.load(), 0);
}

}  // namespace
}  // namespace velmorant
