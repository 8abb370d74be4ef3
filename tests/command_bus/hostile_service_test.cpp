// The bus loop on the real HTTP client against a faulty or hostile service on loopback, and on a queue
// file with a damaged row.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "bus_test_support.hpp"
#include "command_bus/api_base_url.hpp"
#include "command_bus/bus_loop.hpp"
#include "command_bus/queue_processing.hpp"
#include "testing/loopback_http_server.hpp"
#include "testing/raw_reply_server.hpp"
#include "testing/temp_tree.hpp"
#include "testing/virtual_clock.hpp"

namespace velmorant {
namespace {

using testing::CapturedEvents;
using testing::delivered_command;
using testing::field_of;
using testing::LoopbackHttpServer;
using testing::RawDatabase;
using testing::TempTree;
using testing::VirtualClock;

constexpr const char* kAck = R"({"acknowledgedAt":"ack-1","pendingCommandCount":0})";
constexpr const char* kNoCommands = R"({"commands":[]})";
std::string command(const std::string& id) {
  return R"({"commandId":")" + id + R"(","commandType":"ScanMetadata","idempotencyKey":"key-)" + id +
         R"(","payload":{},"deadlineAt":"d","correlationId":"corr-)" + id + R"("})";
}
std::string poll_reply(const std::string& id) {
  return R"({"commands":[)" + command(id) + "]}";
}

// What one route answers: a status, a body and, for redirects, a location.
struct Answer {
  Answer(int code, std::string text, std::string redirect_to = {}, bool in_chunks = false)
      : status(code), body(std::move(text)), location(std::move(redirect_to)), chunked(in_chunks) {}

  int status = 200;
  std::string body;
  std::string location;
  bool chunked = false;
};

// A service API on loopback whose answers the test sets route by route, and a loop over a file queue that
// talks to it through the libcurl client in virtual time.
class HostileService : public ::testing::Test {
 protected:
  void SetUp() override {
    auto& routes = server.server();
    routes.Post("/api/agents/heartbeat",
                [this](const httplib::Request&, httplib::Response& response) { reply(heartbeat, response); });
    routes.Get("/api/agents/commands/pending", [this](const httplib::Request&, httplib::Response& response) {
      Answer answer = poll ? poll() : Answer{200, kNoCommands};
      reply(answer, response);
    });
    routes.Post(R"(/api/agents/commands/([^/]+)/result)",
                [this](const httplib::Request& request, httplib::Response& response) {
                  note("result " + std::string(request.matches[1]));
                  reply(result, response);
                });
    auto land = [this](const httplib::Request& request, httplib::Response& response) {
      note(request.method + " landing " + request.body.substr(0, 12));
      response.status = 204;
    };
    routes.Get("/landing", land);
    routes.Post("/landing", land);
  }

  void start(const std::string& base_url) {
    loop = CommandBusLoop::start(
        bus, base_url, "agent-1", "tenant-1",
        [](const HttpClientOptions&) {
          return make_http_client(HttpClientOptions{.total_timeout = std::chrono::seconds(10)});
        },
        clock);
    ASSERT_TRUE(loop.has_value());
  }
  void start() { start(server.url("/api")); }
  void run_cycles(int count) {
    for (int i = 0; i < count; ++i) loop->run_cycle_then_sleep();
  }
  std::string status() { return to_json_text(bus->status_snapshot()); }
  std::vector<std::string> requests() {
    std::lock_guard lock(mutex);
    return seen;
  }
  std::string column(const std::string& id, const std::string& name) {
    return raw.single("SELECT " + name + " FROM local_commands WHERE command_id = '" + id + "'");
  }

  LoopbackHttpServer server;
  Answer heartbeat{200, kAck};
  std::function<Answer()> poll;
  Answer result{204, ""};

  TempTree folder;
  std::string path = folder.file("command_queue.db");
  std::shared_ptr<CommandBus> bus = CommandBus::open(path);
  RawDatabase raw{path};
  VirtualClock clock;
  std::optional<CommandBusLoop> loop;

 private:
  void note(std::string what) {
    std::lock_guard lock(mutex);
    seen.push_back(std::move(what));
  }
  static void reply(const Answer& answer, httplib::Response& response) {
    response.status = answer.status;
    if (!answer.location.empty()) response.set_header("Location", answer.location);
    if (!answer.chunked) {
      response.set_content(answer.body, "application/json");
      return;
    }
    auto body = std::make_shared<std::string>(answer.body);
    response.set_chunked_content_provider(
        "application/json", [body](std::size_t offset, httplib::DataSink& sink) {
          if (offset >= body->size()) {
            sink.done();
            return true;
          }
          std::size_t piece = std::min<std::size_t>(1 << 20, body->size() - offset);
          return sink.write(body->data() + offset, piece);
        });
  }

  std::mutex mutex;
  std::vector<std::string> seen;
};

// A well-formed reply padded with blanks to the given size.
std::string padded(std::string body, std::size_t size) {
  body.resize(size, ' ');
  return body;
}

TEST_F(HostileService, AnOversizedReplyFailsThatRequestAndTheNextCycleGoesOn) {
  enum class Call { poll, heartbeat };
  enum class Framing { declared_length, chunks };
  enum class Outcome { read, fails };
  struct Case {
    const char* shows;
    Call call;
    std::size_t size;
    Framing framing;
    Outcome outcome;
  };
  const std::vector<Case> cases = {
      {"a poll reply of exactly the limit is read", Call::poll, kMaxServiceReplyBytes,
       Framing::declared_length, Outcome::read},
      {"a poll reply one byte past the limit, length declared", Call::poll, kMaxServiceReplyBytes + 1,
       Framing::declared_length, Outcome::fails},
      {"a poll reply one byte past the limit, in chunks", Call::poll, kMaxServiceReplyBytes + 1,
       Framing::chunks, Outcome::fails},
      {"a heartbeat reply one byte past the limit", Call::heartbeat, kMaxServiceReplyBytes + 1,
       Framing::declared_length, Outcome::fails},
      {"a heartbeat reply one byte past the limit, in chunks", Call::heartbeat, kMaxServiceReplyBytes + 1,
       Framing::chunks, Outcome::fails},
  };
  start();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shows);
    CapturedEvents events;
    const std::string id = std::to_string(&c - cases.data());
    const bool chunked = c.framing == Framing::chunks;
    const bool fails = c.outcome == Outcome::fails;
    bool first = true;
    if (c.call == Call::poll) {
      poll = [&] {
        Answer answer = first ? Answer{200, padded(poll_reply("big-" + id), c.size), "", chunked}
                              : Answer{200, poll_reply("next-" + id)};
        first = false;
        return answer;
      };
    } else {
      poll = [&] { return Answer{200, first ? kNoCommands : poll_reply("next-" + id)}; };
      heartbeat = Answer{200, padded(kAck, c.size), "", chunked};
      clock.advance(std::chrono::seconds(30));
    }
    run_cycles(1);
    first = false;
    const std::string failed_url =
        c.call == Call::poll ? server.url("/api/agents/commands/pending?tenantId=tenant-1&agentId=agent-1")
                             : server.url("/api/agents/heartbeat");
    auto warnings = events.with_message(c.call == Call::poll ? "Command poll failed" : "Heartbeat failed");
    if (fails) {
      ASSERT_EQ(warnings.size(), 1u);
      EXPECT_EQ(field_of(warnings[0], "error"),
                "request or response body error for url (" + failed_url + ")");
      if (c.call == Call::poll) {
        EXPECT_NE(status().find(R"("apiReachable":false)"), std::string::npos);
      }
    } else {
      EXPECT_TRUE(warnings.empty());
      EXPECT_EQ(column("big-" + id, "status"), "succeeded") << "the command was read, run and submitted";
    }
    EXPECT_EQ(raw.single("SELECT COUNT(*) FROM local_commands WHERE command_id = 'big-" + id + "'"),
              fails ? "0" : "1");

    heartbeat = Answer{200, kAck};
    run_cycles(1);
    EXPECT_EQ(column("next-" + id, "status"), "succeeded") << "the next cycle polled and processed";
    EXPECT_NE(status().find(R"("runState":"ready","apiReachable":true)"), std::string::npos) << status();
  }
}

TEST_F(HostileService, AResultAnsweredWithARedirectKeepsItsStoredResultUnlessTheRedirectKeepsThePost) {
  struct Case {
    int status;
    std::string last_error;  // "NULL" when the submission was accepted through the redirect
    std::vector<std::string> requests;
  };
  const std::vector<Case> cases = {
      {301, "result submit HTTP 301 Moved Permanently", {"result c301"}},
      {302, "result submit HTTP 302 Found", {"result c302"}},
      {303, "result submit HTTP 303 See Other", {"result c303"}},
      {307, "NULL", {"result c307", R"(POST landing {"commandId")"}},
      {308, "NULL", {"result c308", R"(POST landing {"commandId")"}},
  };
  start();
  for (const Case& c : cases) {
    const std::string id = std::string("c").append(std::to_string(c.status));
    SCOPED_TRACE(id);
    const auto before = requests().size();
    result = Answer{c.status, "", "/landing"};
    poll = [&] { return Answer{200, poll_reply(id)}; };
    run_cycles(1);
    auto seen = requests();
    EXPECT_EQ(std::vector<std::string>(seen.begin() + static_cast<long>(before), seen.end()), c.requests);
    EXPECT_EQ(column(id, "last_error"), c.last_error);
    if (c.last_error == "NULL") {
      EXPECT_EQ(column(id, "pending_result"), "NULL");
      continue;
    }
    EXPECT_NE(column(id, "pending_result"), "NULL") << "the result is kept for another submission";
    EXPECT_EQ(column(id, "attempt_count"), "1");

    // Once the service accepts, the next processing step submits the stored result.
    result = Answer{204, ""};
    poll = [&] { return Answer{200, poll_reply("trigger-" + id)}; };
    run_cycles(1);
    EXPECT_EQ(column(id, "pending_result"), "NULL");
    EXPECT_EQ(column(id, "last_error"), "NULL");
    seen = requests();
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "result " + id), 2);
  }
}

TEST_F(HostileService, AHeartbeatAnsweredWithARedirectIsAFailedHeartbeat) {
  const std::vector<std::pair<int, std::string>> cases = {
      {301, "heartbeat HTTP 301 Moved Permanently"},
      {302, "heartbeat HTTP 302 Found"},
      {303, "heartbeat HTTP 303 See Other"},
  };
  start();
  for (const auto& [code, text] : cases) {
    SCOPED_TRACE(code);
    CapturedEvents events;
    heartbeat = Answer{code, kAck, "/landing"};
    clock.advance(std::chrono::seconds(30));
    run_cycles(1);
    auto failed = events.with_message("Heartbeat failed");
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(field_of(failed[0], "error"), text);
  }
  for (const auto& seen : requests()) EXPECT_EQ(seen.find("landing"), std::string::npos) << seen;
  EXPECT_NE(status().find(R"("lastHeartbeatAt":null)"), std::string::npos);
}

TEST_F(HostileService, CredentialsInTheBaseUrlNeverReachTheQueueOrTheEvents) {
  std::string closed_url;
  {
    LoopbackHttpServer closed;
    closed_url = closed.url("/gone");
  }
  const std::string plain = server.url("/api");
  const std::string with_credentials = "http://user:secret@" + plain.substr(std::string("http://").size());
  struct Case {
    const char* shows;
    Answer heartbeat;
    Answer poll;
    Answer result;
    const char* event;
    std::string error;
    std::string command_id;  // the row whose last_error holds the error too; empty when none
  };
  const std::vector<Case> cases = {
      {"a heartbeat reply that does not decode",
       {200, "no json"},
       {200, kNoCommands},
       {204, ""},
       "Heartbeat failed",
       "error decoding response body for url (" + plain + "/agents/heartbeat)",
       ""},
      {"a poll reply that does not decode",
       {200, kAck},
       {200, "no json"},
       {204, ""},
       "Command poll failed",
       "error decoding response body for url (" + plain +
           "/agents/commands/pending?tenantId=tenant-1&agentId=agent-1)",
       ""},
      {"a result redirected nowhere usable",
       {200, kAck},
       {200, poll_reply("c1")},
       {307, "", "ftp://user:secret@127.0.0.1/x"},
       "Failed to submit command result",
       "error following redirect for url (" + plain + "/agents/commands/c1/result)",
       "c1"},
      {"a result redirected to a closed port with credentials of its own",
       {200, kAck},
       {200, poll_reply("c2")},
       {307, "", "http://other:secret@" + closed_url.substr(std::string("http://").size())},
       "Failed to submit command result",
       "error sending request for url (" + closed_url + ")",
       "c2"},
  };
  start(with_credentials);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shows);
    CapturedEvents events;
    heartbeat = c.heartbeat;
    poll = [&] { return c.poll; };
    result = c.result;
    clock.advance(std::chrono::seconds(30));
    run_cycles(1);
    auto failed = events.with_message(c.event);
    // Earlier rows' results are submitted again in the same step; only this row's event counts here.
    std::erase_if(failed, [&](const Event& event) {
      return field_of(event, "command_id") != c.command_id && !c.command_id.empty();
    });
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(field_of(failed[0], "error"), c.error);
    if (!c.command_id.empty()) {
      EXPECT_EQ(column(c.command_id, "last_error"), c.error);
    }
    for (const auto& event : events.all())
      for (const auto& field : event.fields)
        EXPECT_EQ(field.value.find("secret"), std::string::npos) << field.value;
  }
  for (const auto& text : raw.column("SELECT quote(last_error) FROM local_commands"))
    EXPECT_EQ(text.find("secret"), std::string::npos) << text;
}

TEST_F(HostileService, ABaseUrlThatTheUrlStandardRefusesIsNeverSentAndItsCredentialsAreKeptNowhere) {
  const std::string authority = "127.0.0.1:" + std::to_string(server.port());
  // The backslash ends the authority for the URL Standard, which then reads "S3cret" as the port.
  const std::string setting = "http://jdoe:S3cret\\Pass@" + authority + "/api";
  auto refused = [&](const std::string& path) {
    return "builder error for url (http://" + authority + "/api" + path + "): invalid URL (invalid port)";
  };
  start(setting);
  CapturedEvents events;
  clock.advance(std::chrono::seconds(30));
  run_cycles(2);
  auto heartbeats = events.with_message("Heartbeat failed");
  ASSERT_EQ(heartbeats.size(), 1u);
  EXPECT_EQ(field_of(heartbeats[0], "error"), refused("/agents/heartbeat"));
  auto polls = events.with_message("Command poll failed");
  ASSERT_EQ(polls.size(), 2u) << "every cycle's poll fails";
  EXPECT_EQ(field_of(polls[1], "error"),
            refused("/agents/commands/pending?tenantId=tenant-1&agentId=agent-1"));
  EXPECT_NE(status().find(R"("apiReachable":false)"), std::string::npos) << status();

  // A result kept in the queue is not submitted to it either; the row records why, without the password.
  bus->queue().with([](LocalQueue& queue) {
    ASSERT_TRUE(queue.upsert_command(delivered_command("c1", "ScanMetadata", "{}")));
  });
  auto client = make_http_client(HttpClientOptions{.total_timeout = std::chrono::seconds(10)});
  ASSERT_TRUE(client.has_value());
  process_local_queue(*bus, **client, ServiceEndpoint{normalize_api_base_url(setting), "agent-1", "tenant-1"},
                      clock);
  EXPECT_EQ(column("c1", "last_error"), refused("/agents/commands/c1/result"));
  EXPECT_NE(column("c1", "pending_result"), "NULL") << "the result waits for a later step";
  EXPECT_EQ(column("c1", "attempt_count"), "1");

  EXPECT_TRUE(requests().empty()) << "nothing reached the service";
  for (const auto& event : events.all())
    for (const auto& field : event.fields) {
      EXPECT_EQ(field.value.find("S3cret"), std::string::npos) << field.value;
      EXPECT_EQ(field.value.find("jdoe"), std::string::npos) << field.value;
    }
}

// The service reads the first result submission and drops its connection without a word, as a keep-alive
// connection that the service closes under the request is dropped.
TEST_F(HostileService, AResultWhoseConnectionDiesAfterItWasReadIsRecordedAndSubmittedInALaterStep) {
  std::atomic<int> polls{0};
  std::atomic<int> results{0};
  testing::RawReplyServer service{[&](int, std::string_view head) {
    auto answer = [](const std::string& status, const std::string& body) {
      return testing::RawAnswer{"HTTP/1.1 " + status +
                                    "\r\nContent-Type: application/json\r\nContent-Length: " +
                                    std::to_string(body.size()) + "\r\n\r\n" + body,
                                true};
    };
    if (head.starts_with("GET /api/agents/commands/pending"))
      return answer("200 OK", poll_reply("c" + std::to_string(++polls)));
    if (head.starts_with("POST /api/agents/commands/c1/result") && results++ == 0)
      return testing::RawAnswer{};
    return answer("204 No Content", "");
  }};
  start(service.url("/api"));
  CapturedEvents events;
  run_cycles(1);
  const std::string error =
      "error sending request for url (" + service.url("/api/agents/commands/c1/result") + ")";
  EXPECT_EQ(service.requests(), 2) << "one poll and one submission";
  EXPECT_EQ(column("c1", "last_error"), error);
  EXPECT_NE(column("c1", "pending_result"), "NULL");
  EXPECT_EQ(column("c1", "attempt_count"), "1");
  auto failed = events.with_message("Failed to submit command result");
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(field_of(failed[0], "error"), error);

  run_cycles(1);
  EXPECT_EQ(service.requests(), 5) << "the next poll, then c1 submitted again and c2";
  EXPECT_EQ(column("c1", "pending_result"), "NULL");
  EXPECT_EQ(column("c1", "last_error"), "NULL");
  EXPECT_EQ(column("c2", "pending_result"), "NULL");
}

TEST_F(HostileService, AnUnreadablePendingRowIsSkippedAndTheOthersAreSubmitted) {
  struct Case {
    const char* shows;
    std::string tamper;  // applied to the row of idempotency key "key-bad"
    std::string named;   // the command id that the warning names
  };
  const std::vector<Case> cases = {
      {"correlation id as a blob", "correlation_id = x'00ff'", "bad"},
      {"negative attempt count", "attempt_count = -1", "bad"},
      {"payload not UTF-8", "payload = CAST(x'ff' AS TEXT)", "bad"},
      {"command id as a blob", "command_id = x'626164'", "X'626164'"},
  };
  start();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shows);
    raw.exec("DELETE FROM local_commands");
    CapturedEvents events;
    bus->queue().with([&](LocalQueue& queue) {
      for (const char* id : {"good-1", "bad"}) {
        ASSERT_TRUE(queue.upsert_command(delivered_command(id, "ScanMetadata", "{}")));
      }
    });
    raw.exec("UPDATE local_commands SET " + c.tamper + " WHERE idempotency_key = 'key-bad'");
    const std::string whole_row =
        "SELECT quote(command_id) || quote(idempotency_key) || quote(command_type) || quote(correlation_id) "
        "|| "
        "quote(payload) || quote(status) || quote(attempt_count) || quote(next_attempt_at) || "
        "quote(deadline_at) || quote(last_error) || quote(pending_result) || quote(created_at) || "
        "quote(updated_at) FROM local_commands WHERE idempotency_key = 'key-bad'";
    const std::string bad_before = raw.single(whole_row);
    poll = [] { return Answer{200, poll_reply("good-2")}; };
    run_cycles(1);

    EXPECT_EQ(column("good-1", "status"), "succeeded");
    EXPECT_EQ(column("good-1", "pending_result"), "NULL");
    EXPECT_EQ(column("good-2", "status"), "succeeded");
    EXPECT_EQ(column("good-2", "pending_result"), "NULL");
    EXPECT_EQ(raw.single(whole_row), bad_before) << "the unreadable row is left as it was";
    auto skipped = events.with_message("Pending local command cannot be read; skipped");
    ASSERT_EQ(skipped.size(), 1u);
    EXPECT_EQ(skipped[0].level, EventLevel::warn);
    EXPECT_EQ(field_of(skipped[0], "command_id"), c.named);
    EXPECT_NE(field_of(skipped[0], "error"), "<absent>");
    EXPECT_TRUE(events.with_message("Failed to list pending local commands").empty());
    EXPECT_NE(status().find(R"("pendingCount":1,)"), std::string::npos)
        << "the unreadable row still counts as pending: " << status();
  }
}

}  // namespace
}  // namespace velmorant
