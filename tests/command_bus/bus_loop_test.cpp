/*
 * Drives CommandBusLoop and run_command_bus against a FakeServiceClient on a VirtualClock, through
 * BusLoopHarness. Each run_cycle_then_sleep polls, heartbeats when due, submits results and then
 * sleeps. The tests then check the requests the fake recorded, their virtual times, the bus's
 * status snapshot and the events that CapturedEvents gathered. Other tests cover
 * normalize_api_base_url, start-up and in-cycle failures, stopping through a stop token,
 * SystemBusClock's interruptible sleep, and the real loop against a loopback HTTP server.
 */
#include "command_bus/bus_loop.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <stdexcept>
#include <stop_token>
#include <thread>

#include "bus_test_support.hpp"
#include "command_bus/api_base_url.hpp"
#include "testing/fake_http_client.hpp"
#include "testing/loopback_http_server.hpp"
#include "testing/virtual_clock.hpp"

namespace velmorant {
namespace {

using testing::CapturedEvents;
using testing::delivered_command;
using testing::FakeReply;
using testing::FakeServiceClient;
using testing::field_of;
using testing::VirtualClock;

// pendingCommandCount 4 comes back as the "pending" field of the acknowledgement event.
constexpr const char* kAck = R"({"acknowledgedAt":"ack-1","pendingCommandCount":4})";
constexpr const char* kNoCommands = R"({"commands":[]})";

// The id and key are pasted into the JSON unescaped, so they must not contain quotes or
// backslashes.
std::string one_command(const std::string& id, const std::string& key) {
  return R"({"commands":[{"commandId":")" + id + R"(","commandType":"ScanMetadata","idempotencyKey":")" +
         key + R"(","payload":{},"deadlineAt":"d","correlationId":"r"}]})";
}

// Requests are told apart by URL; the poll is matched by substring because it carries a query
// string.
bool is_heartbeat(const HttpRequest& request) {
  return request.url.ends_with("/agents/heartbeat");
}
bool is_poll(const HttpRequest& request) {
  return request.url.find("/agents/commands/pending") != std::string::npos;
}

// A loop over an in-memory bus and a fake service that answers through `respond`.
class BusLoopHarness {
 public:
  // The factory records the time-out it was asked for and wraps the harness's own service, so
  // every request the loop makes lands in service.seen(). The loop starts in the constructor body,
  // after all members exist.
  explicit BusLoopHarness(FakeServiceClient::Responder respond,
                          std::string base_url = "http://service.test/api", std::string agent_id = "agent-1",
                          std::string tenant_id = "tenant-1")
      : service(clock, std::move(respond)) {
    loop = CommandBusLoop::start(
        bus, base_url, agent_id, tenant_id,
        [this](const HttpClientOptions& options) -> std::expected<std::unique_ptr<HttpClient>, HttpFailure> {
          client_timeout = options.total_timeout;
          return std::make_unique<HttpClientWrapper>(service);
        },
        clock);
  }
  // Each call runs one cycle and its sleep on the virtual clock. With instant replies, cycles
  // start 10 s apart, as the timeline in the retry test shows.
  void run_cycles(int count) {
    for (int i = 0; i < count; ++i) loop->run_cycle_then_sleep();
  }
  // Virtual seconds at which the fake saw each heartbeat.
  std::vector<long> heartbeat_times() const {
    std::vector<long> out;
    for (const auto& seen : service.seen()) {
      if (is_heartbeat(seen.request)) out.push_back(seen.at_seconds);
    }
    return out;
  }

  // clock is declared before service because service is constructed with it; members are built in
  // declaration order.
  VirtualClock clock;
  std::shared_ptr<CommandBus> bus = std::make_shared<CommandBus>(*LocalQueue::open_in_memory());
  FakeServiceClient service;
  std::chrono::milliseconds client_timeout{};  // the total time-out the loop built its client with
  std::optional<CommandBusLoop> loop;
};

// The default service: the heartbeat is acknowledged, polls bring no commands, and anything else
// (result submissions) gets 204.
FakeReply answer_all(const HttpRequest& request) {
  if (is_heartbeat(request)) return {200, kAck};
  if (is_poll(request)) return {200, kNoCommands};
  return {204, ""};
}

TEST(BusLoop, TheFirstHeartbeatWaitsThirtySecondsAndTheFirstCycleStartsWithThePoll) {
  BusLoopHarness harness(answer_all);
  // The factory is called once, at start, so this time-out covers every later request.
  EXPECT_EQ(harness.client_timeout, std::chrono::seconds(15)) << "one client, 15 s for every request";
  // Cycles at 0, 10 and 20 s come before the first heartbeat is due.
  harness.run_cycles(3);
  EXPECT_TRUE(harness.heartbeat_times().empty());
  EXPECT_TRUE(is_poll(harness.service.seen().front().request));
  EXPECT_EQ(harness.bus->status_snapshot().last_heartbeat_at, std::nullopt);
  // No heartbeat has run yet, so reachability comes from the polls alone.
  EXPECT_TRUE(harness.bus->status_snapshot().api_reachable) << "the polls reached the service";

  CapturedEvents events;
  harness.run_cycles(1);
  EXPECT_EQ(harness.heartbeat_times(), std::vector<long>{30}) << "the fourth cycle";
  EXPECT_EQ(harness.bus->status_snapshot().last_heartbeat_at, "ack-1");
  auto acknowledged = events.with_message("Heartbeat acknowledged");
  ASSERT_EQ(acknowledged.size(), 1u);
  EXPECT_EQ(field_of(acknowledged[0], "pending"), "4");

  // Five more cycles, at 40 to 80 s, add only the heartbeat at 60 s.
  harness.run_cycles(5);
  EXPECT_EQ(harness.heartbeat_times(), (std::vector<long>{30, 60}));
}

TEST(BusLoop, TheHeartbeatBodyAndHeadersAreTheServiceMessage) {
  // The quotes in the agent id check the JSON escaping in the body below.
  BusLoopHarness harness(answer_all, "http://service.test/api", "agent \"q\"", "tenant-1");
  harness.run_cycles(4);
  auto heartbeats = harness.service.seen_with("/agents/heartbeat");
  ASSERT_EQ(heartbeats.size(), 1u);
  const HttpRequest& request = heartbeats[0].request;
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.url, "http://service.test/api/agents/heartbeat");
  EXPECT_EQ(request.body, R"({"agentId":"agent \"q\"","tenantId":"tenant-1","runState":"ready",)"
                          R"("capabilities":["odata","epf","thin-client"],"schemaSnapshotId":null})");
  ASSERT_EQ(request.headers.size(), 1u);
  EXPECT_EQ(request.headers[0].name, "Content-Type");
  EXPECT_EQ(request.headers[0].value, "application/json");
  auto polls = harness.service.seen_with("/pending");
  EXPECT_EQ(polls[0].request.method, "GET");
  // Polls are bare GETs: no body, no headers.
  EXPECT_FALSE(polls[0].request.body);
  EXPECT_TRUE(polls[0].request.headers.empty());
}

TEST(BusLoop, AFailedHeartbeatIsTriedAgainThirtySecondsAfterTheFailure) {
  int heartbeats = 0;
  BusLoopHarness harness([&](const HttpRequest& request) -> FakeReply {
    if (is_heartbeat(request)) {
      // The first one hangs until the client's time-out.
      if (heartbeats++ == 0) {
        // The fourth field is the virtual time the failure takes, so with kRequestTimeout this
        // failure ends at 45 s, as the timeline below assumes.
        return {0, "",
                HttpFailure{HttpFailureKind::timeout, "error sending request for url (" + request.url + ")"},
                kRequestTimeout};
      }
      return {200, kAck};
    }
    return answer_all(request);
  });
  CapturedEvents events;
  harness.run_cycles(8);
  // Cycles start at 0, 10, 20, 30 (heartbeat fails at 45), 55, 65, 75 (heartbeat), 85.
  EXPECT_EQ(harness.heartbeat_times(), (std::vector<long>{30, 75}));
  auto failed = events.with_message("Heartbeat failed");
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(field_of(failed[0], "error"),
            "error sending request for url (http://service.test/api/agents/heartbeat)");
}

TEST(BusLoop, HeartbeatFailuresMarkTheApiUnreachableAndKeepTheLastAcknowledgement) {
  struct Case {
    const char* shows;
    FakeReply reply;
    std::string error;
  };
  // Each case is a heartbeat reply that must count as a failure: a non-2xx status, a status with
  // no reason phrase, a 2xx body lacking pendingCommandCount, and a 2xx with no body at all.
  const std::vector<Case> cases = {
      {"503", {503, kAck}, "heartbeat HTTP 503 Service Unavailable"},
      {"a status without a phrase", {599, ""}, "heartbeat HTTP 599 <unknown status code>"},
      {"2xx with a body that is not the record",
       {200, R"({"acknowledgedAt":"ack-2"})"},
       "error decoding response body for url (http://service.test/api/agents/heartbeat)"},
      {"2xx with no body",
       {204, ""},
       "error decoding response body for url (http://service.test/api/agents/heartbeat)"},
  };
  for (const Case& row : cases) {
    int heartbeats = 0;
    bool poll_fails = false;
    BusLoopHarness harness([&](const HttpRequest& request) -> FakeReply {
      // Only the first heartbeat is acknowledged, so ack-1 is stored before the row's reply is
      // tried.
      if (is_heartbeat(request)) return heartbeats++ == 0 ? FakeReply{200, kAck} : row.reply;
      if (is_poll(request) && poll_fails) return {500, ""};
      return answer_all(request);
    });
    harness.run_cycles(4);
    ASSERT_EQ(harness.bus->status_snapshot().last_heartbeat_at, "ack-1") << row.shows;
    CapturedEvents events;
    poll_fails = true;  // so that the cycle ends with the heartbeat's outcome visible in reachability
    // Cycles at 40, 50 and 60 s include the second heartbeat, at 60 s.
    harness.run_cycles(3);
    auto failed = events.with_message("Heartbeat failed");
    ASSERT_EQ(failed.size(), 1u) << row.shows;
    EXPECT_EQ(failed[0].level, EventLevel::warn);
    EXPECT_EQ(field_of(failed[0], "error"), row.error) << row.shows;
    EXPECT_EQ(harness.bus->status_snapshot().last_heartbeat_at, "ack-1") << row.shows;
    EXPECT_FALSE(harness.bus->status_snapshot().api_reachable) << row.shows;
    // For non-2xx statuses the fake shows that the reply body was never read.
    if (row.reply.status >= 300) {
      EXPECT_FALSE(harness.service.seen_with("/agents/heartbeat").back().body_read)
          << "a failed status's body";
    }
  }
}

TEST(BusLoop, AHeartbeatAloneSetsReachabilityAndThePollHasTheLastWord) {
  bool poll_fails = true;
  BusLoopHarness harness([&](const HttpRequest& request) -> FakeReply {
    // Every poll fails until poll_fails is cleared.
    if (is_poll(request)) return poll_fails ? FakeReply{502, ""} : FakeReply{200, kNoCommands};
    return answer_all(request);
  });
  harness.run_cycles(4);
  EXPECT_EQ(harness.bus->status_snapshot().last_heartbeat_at, "ack-1");
  // The heartbeat at 30 s was acknowledged, yet the failed poll leaves the bus unreachable.
  EXPECT_FALSE(harness.bus->status_snapshot().api_reachable);
  poll_fails = false;
  harness.run_cycles(1);
  EXPECT_TRUE(harness.bus->status_snapshot().api_reachable);
}

TEST(BusLoop, EmptyPollsLeaveAStoredResultPendingUntilAPollBringsACommand) {
  // The responder captures poll_body by reference, so changing it changes later poll replies.
  std::string poll_body = kNoCommands;
  BusLoopHarness harness([&](const HttpRequest& request) -> FakeReply {
    if (is_poll(request)) return {200, poll_body};
    return answer_all(request);
  });
  // A result stored before the loop runs, so it waits for submission.
  harness.bus->queue().with([](LocalQueue& queue) {
    ASSERT_TRUE(queue.upsert_command(delivered_command("old", "ScanMetadata", "{}")));
    ASSERT_TRUE(queue.store_result("old", "succeeded",
                                   R"({"status":"succeeded","selectedStrategy":"odata-metadata",)"
                                   R"("externalReference":null,"normalizedErrors":[],"retryable":false})",
                                   "2"));
  });
  CapturedEvents events;
  harness.run_cycles(3);
  // Empty polls submit nothing, so the stored result stays pending.
  EXPECT_TRUE(harness.service.seen_with("/result").empty());
  EXPECT_TRUE(harness.bus->status_snapshot().api_reachable);
  EXPECT_EQ(harness.bus->status_snapshot().pending_count, 1u);
  EXPECT_TRUE(events.with_message("Received commands from API").empty());

  poll_body = one_command("new", "k-new");
  harness.run_cycles(1);
  auto submissions = harness.service.seen_with("/result");
  // The stored result goes out before the newly received command's result, and both get 204, which
  // empties the queue.
  ASSERT_EQ(submissions.size(), 2u);
  EXPECT_EQ(submissions[0].request.url, "http://service.test/api/agents/commands/old/result");
  EXPECT_EQ(submissions[1].request.url, "http://service.test/api/agents/commands/new/result");
  auto received = events.with_message("Received commands from API");
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(field_of(received[0], "count"), "1");
  EXPECT_EQ(harness.bus->status_snapshot().pending_count, 0u);
}

TEST(BusLoop, APollWithOneMalformedCommandStoresNothing) {
  bool malformed = false;
  BusLoopHarness harness([&](const HttpRequest& request) -> FakeReply {
    if (is_poll(request)) {
      if (!malformed) return {200, kNoCommands};
      // The second command has no deadlineAt.
      return {200, R"({"commands":[{"commandId":"c1","commandType":"T","idempotencyKey":"k1","payload":1,)"
                   R"("deadlineAt":"d","correlationId":"r"},{"commandId":"c2","commandType":"T",)"
                   R"("idempotencyKey":"k2","payload":1,"correlationId":"r"}]})"};
    }
    return answer_all(request);
  });
  harness.run_cycles(1);
  ASSERT_TRUE(harness.bus->status_snapshot().api_reachable);
  malformed = true;
  CapturedEvents events;
  harness.run_cycles(1);
  EXPECT_FALSE(harness.bus->status_snapshot().api_reachable);
  auto failed = events.with_message("Command poll failed");
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(field_of(failed[0], "error"),
            "error decoding response body for url "
            "(http://service.test/api/agents/commands/pending?tenantId=tenant-1&agentId=agent-1)");
  EXPECT_EQ(harness.bus->status_snapshot().pending_count, 0u);
  // The whole poll is refused, so even the well-formed first command is not stored.
  harness.bus->queue().with([](LocalQueue& queue) { EXPECT_FALSE(queue.exists_by_idempotency_key("k1")); });
  EXPECT_TRUE(harness.service.seen_with("/result").empty());
}

TEST(BusLoop, PollFailuresNameTheStatusOrTheClientsDescription) {
  struct Case {
    FakeReply reply;
    std::string error;
  };
  const std::vector<Case> cases = {
      {{503, kNoCommands}, "poll HTTP 503 Service Unavailable"},
      {{404, ""}, "poll HTTP 404 Not Found"},
      {{0, "", HttpFailure{HttpFailureKind::request, "error sending request for url (x)"}},
       "error sending request for url (x)"},
  };
  for (const Case& row : cases) {
    // One cycle at 0 s, so the only request is the poll.
    BusLoopHarness harness([&](const HttpRequest&) { return row.reply; });
    CapturedEvents events;
    harness.run_cycles(1);
    auto failed = events.with_message("Command poll failed");
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(field_of(failed[0], "error"), row.error);
    // Neither the 503's valid body nor any other failed reply is read.
    EXPECT_FALSE(harness.service.seen().back().body_read);
  }
}

TEST(BusLoop, CommandsOfOnePollShareTheirEnqueueTimeAndProcessingFollows) {
  BusLoopHarness harness([](const HttpRequest& request) -> FakeReply {
    if (is_poll(request)) {
      return {
          200,
          R"({"commands":[{"commandId":"c1","commandType":"WriteDocument","idempotencyKey":"k1",)"
          R"("payload":{"draftId":"d-1"},"deadlineAt":"d","correlationId":"r1"},{"commandId":"c2",)"
          R"("commandType":"Nope","idempotencyKey":"k2","payload":null,"deadlineAt":"d","correlationId":"r2"}]})"};
    }
    // Every submission fails with 500, so both commands stay pending after processing.
    return {500, ""};
  });
  harness.clock.advance(std::chrono::milliseconds(123));
  harness.run_cycles(1);
  harness.bus->queue().with([](LocalQueue& queue) {
    auto rows = queue.list_pending();
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), 2u) << "both submissions were refused";
    // Both rows share one millisecond timestamp, taken after the 123 ms advance.
    EXPECT_EQ((*rows)[0].created_at, "1700000000123");
    EXPECT_EQ((*rows)[1].created_at, "1700000000123");
  });
  auto submissions = harness.service.seen_with("/result");
  ASSERT_EQ(submissions.size(), 2u);
  EXPECT_EQ(
      submissions[0].request.body,
      R"({"commandId":"c1","tenantId":"tenant-1","agentId":"agent-1","status":"succeeded",)"
      R"("startedAt":"1700000000123","finishedAt":"1700000000123","selectedStrategy":"local-json-export",)"
      R"("externalReference":"stub-ref-d-1","normalizedErrors":[],"retryable":false,"correlationId":"r1"})");
  // The unknown type "Nope" ends failed_terminal, with its message as the only normalised error.
  EXPECT_NE(submissions[1].request.body->find(R"("status":"failed_terminal")"), std::string::npos);
  EXPECT_NE(submissions[1].request.body->find(R"("normalizedErrors":["Unknown command type: Nope"])"),
            std::string::npos);
  EXPECT_FALSE(submissions[0].body_read) << "a submission's reply body is never read";
}

TEST(BusLoop, TheTenantAndAgentIdsAreEncodedAsQueryValues) {
  struct Case {
    const char* shows;
    std::string tenant;
    std::string agent;
    std::string query;
  };
  // '&', '=', '#', '+', ' ' and '%' are percent-encoded, and unreserved "-_.~" stay as they are.
  // The second case shows that an id cannot add another agentId parameter.
  const std::vector<Case> cases = {
      {"unreserved ids as they are", "tenant-demo", "desktop-agent_1.~",
       "tenantId=tenant-demo&agentId=desktop-agent_1.~"},
      {"an ampersand cannot start another parameter", "a&agentId=evil", "b",
       "tenantId=a%26agentId%3Devil&agentId=b"},
      {"hash, plus, percent and blank", "t#1", "a+b %", "tenantId=t%231&agentId=a%2Bb%20%25"},
      {"empty ids stay empty", "", "", "tenantId=&agentId="},
  };
  for (const Case& row : cases) {
    BusLoopHarness harness(answer_all, "http://service.test/api", row.agent, row.tenant);
    harness.run_cycles(1);
    EXPECT_EQ(harness.service.seen().front().request.url,
              "http://service.test/api/agents/commands/pending?" + row.query)
        << row.shows;
  }
}

TEST(ApiBaseUrl, IsNormalisedOnceForEveryRequest) {
  struct Case {
    std::string setting;
    std::string base;
  };
  // Blanks are trimmed, scheme and host are lower-cased, default port 80 and trailing slashes are
  // dropped, and "/api" is appended only when no path remains. Unparsable text only loses its
  // trailing slashes.
  const std::vector<Case> cases = {
      {"http://service.example", "http://service.example/api"},
      {"  http://service.example/  ", "http://service.example/api"},
      {"HTTP://Service.EXAMPLE:80//", "http://service.example/api"},
      {"https://gw.example/gateway/", "https://gw.example/gateway"},
      {"https://gw.example/gateway/api/", "https://gw.example/gateway/api"},
      {"http://localhost:8080/api", "http://localhost:8080/api"},
      {"https://gw.example:8443/a/b", "https://gw.example:8443/a/b"},
      {"", ""},
      {"not a url//", "not a url"},
  };
  for (const Case& row : cases) EXPECT_EQ(normalize_api_base_url(row.setting), row.base) << row.setting;

  // The raw setting is passed in; the heartbeat URL shows the loop normalises it itself.
  BusLoopHarness harness(answer_all, " https://gw.example/gateway/ ");
  harness.run_cycles(4);
  EXPECT_EQ(harness.service.seen_with("heartbeat").at(0).request.url,
            "https://gw.example/gateway/agents/heartbeat");
}

TEST(BusLoop, AnUnparsableBaseUrlLeavesTheLoopRunningAndUnreachable) {
  auto bus = std::make_shared<CommandBus>(*LocalQueue::open_in_memory());
  VirtualClock clock;
  // make_http_client is the real factory. The client builds, but every request to this base fails.
  auto loop = CommandBusLoop::start(bus, "::not a url", "a", "t", make_http_client, clock);
  ASSERT_TRUE(loop);
  CapturedEvents events;
  for (int i = 0; i < 4; ++i) loop->run_cycle_then_sleep();
  // All four polls fail and the single heartbeat, due on the fourth cycle, fails too. The run
  // state stays "ready".
  EXPECT_EQ(events.with_message("Command poll failed").size(), 4u);
  auto heartbeat = events.with_message("Heartbeat failed");
  ASSERT_EQ(heartbeat.size(), 1u);
  EXPECT_NE(field_of(heartbeat[0], "error").find("::not a url/agents/heartbeat"), std::string::npos);
  EXPECT_FALSE(bus->status_snapshot().api_reachable);
  EXPECT_EQ(bus->status_snapshot().run_state, "ready");
}

TEST(BusLoop, AClientThatCannotBeBuiltEndsTheLoopInTheErrorState) {
  auto bus = std::make_shared<CommandBus>(*LocalQueue::open_in_memory());
  bus->queue().with(
      [](LocalQueue& queue) { ASSERT_TRUE(queue.upsert_command(delivered_command("c", "T", "{}"))); });
  // Reachability and a queued command are set up beforehand, to show the snapshot below is
  // overwritten.
  bus->set_api_reachable(true);
  VirtualClock clock;
  CapturedEvents events;
  auto loop = CommandBusLoop::start(
      bus, "http://service.test", "a", "t",
      [](const HttpClientOptions&) -> std::expected<std::unique_ptr<HttpClient>, HttpFailure> {
        return std::unexpected(HttpFailure{HttpFailureKind::builder, "builder error"});
      },
      clock);
  // A failed factory makes start return nothing, and the bus reports the error state with
  // pendingCount 0 and apiReachable false.
  EXPECT_FALSE(loop);
  EXPECT_EQ(to_json_text(bus->status_snapshot()),
            R"({"pendingCount":0,"lastHeartbeatAt":null,"runState":"error","apiReachable":false})");
  auto failed = events.with_message("Failed to build HTTP client for command bus");
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(failed[0].level, EventLevel::error);
  EXPECT_EQ(field_of(failed[0], "error"), "builder error");
}

// Throws from the first request on, as an unexpected failure deep inside the loop would.
TEST(BusLoop, AnUnexpectedFailureInACycleIsRecordedAndTheNextCycleRuns) {
  CapturedEvents events;
  int polls = 0;
  // Only the first poll throws; the second brings one command.
  BusLoopHarness harness([&](const HttpRequest& request) -> FakeReply {
    if (is_poll(request) && polls++ == 0) throw std::runtime_error("unexpected");
    if (is_poll(request)) return {200, one_command("c1", "k1")};
    return answer_all(request);
  });
  harness.run_cycles(2);
  auto failed = events.with_message("Command bus cycle failed unexpectedly");
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(failed[0].level, EventLevel::error);
  EXPECT_EQ(field_of(failed[0], "error"), "unexpected");
  EXPECT_EQ(harness.service.seen_with("/result").size(), 1u) << "the second cycle polled and processed";
  // lastHeartbeatAt stays null because two cycles never reach the heartbeat at 30 s.
  EXPECT_EQ(to_json_text(harness.bus->status_snapshot()),
            R"({"pendingCount":0,"lastHeartbeatAt":null,"runState":"ready","apiReachable":true})");
  EXPECT_TRUE(harness.bus->queue().with([](LocalQueue&) {})) << "no lock was held across the request";
}

// A clock whose sleep fails: the loop itself cannot go on.
class BrokenSleepClock final : public BusClock {
 public:
  // Time never moves, and the first sleep throws.
  std::chrono::steady_clock::time_point monotonic_now() override { return {}; }
  u128 unix_millis() override { return 1700000000000; }
  void sleep_for(std::chrono::milliseconds) override { throw std::runtime_error("no sleep"); }
};

TEST(BusLoop, ATaskThatEndsAllTheSameNoLongerReportsAWorkingBus) {
  CapturedEvents events;
  auto bus = std::make_shared<CommandBus>(*LocalQueue::open_in_memory());
  VirtualClock service_clock;
  FakeServiceClient service(service_clock, answer_all);
  BrokenSleepClock clock;
  // Returns after the first cycle's sleep throws; the failure is recorded on the bus rather than
  // propagated.
  run_command_bus(
      bus, "http://service.test", "a", "t",
      [&](const HttpClientOptions&) -> std::expected<std::unique_ptr<HttpClient>, HttpFailure> {
        return std::make_unique<HttpClientWrapper>(service);
      },
      clock);
  EXPECT_EQ(service.seen_with("/agents/commands/pending").size(), 1u);
  EXPECT_EQ(to_json_text(bus->status_snapshot()),
            R"({"pendingCount":0,"lastHeartbeatAt":null,"runState":"error","apiReachable":false})");
  auto ended = events.with_message("Command bus task ended unexpectedly");
  ASSERT_EQ(ended.size(), 1u);
  EXPECT_EQ(ended[0].level, EventLevel::error);
  EXPECT_EQ(field_of(ended[0], "error"), "no sleep");
}

// Virtual time whose third sleep asks the loop to stop, as a test that ends what it started does.
class StoppingClock final : public BusClock {
 public:
  // Delegates to a VirtualClock and requests a stop on the third sleep.
  std::chrono::steady_clock::time_point monotonic_now() override { return clock.monotonic_now(); }
  u128 unix_millis() override { return clock.unix_millis(); }
  void sleep_for(std::chrono::milliseconds duration) override {
    clock.sleep_for(duration);
    if (++sleeps == 3) stop.request_stop();
  }

  VirtualClock clock;
  std::stop_source stop;
  int sleeps = 0;
};

TEST(BusLoop, ALoopAskedToStopEndsBeforeItsNextCycleAndLeavesTheBusAsItIs) {
  CapturedEvents events;
  auto bus = std::make_shared<CommandBus>(*LocalQueue::open_in_memory());
  StoppingClock clock;
  FakeServiceClient service(clock.clock, answer_all);
  // Three polls show the token is checked before each cycle: the stop requested in the third sleep
  // prevents a fourth. Ending this way leaves run state and reachability untouched.
  run_command_bus(
      bus, "http://service.test", "a", "t",
      [&](const HttpClientOptions&) -> std::expected<std::unique_ptr<HttpClient>, HttpFailure> {
        return std::make_unique<HttpClientWrapper>(service);
      },
      clock, clock.stop.get_token());
  EXPECT_EQ(service.seen_with("/agents/commands/pending").size(), 3u);
  EXPECT_EQ(to_json_text(bus->status_snapshot()),
            R"({"pendingCount":0,"lastHeartbeatAt":null,"runState":"ready","apiReachable":true})");
  EXPECT_TRUE(events.with_message("Command bus task ended unexpectedly").empty());
}

TEST(SystemBusClock, AStopCutsTheSleepShort) {
  std::stop_source stop;
  SystemBusClock clock(stop.get_token());
  // The promise hands the result from the sleeping thread to the test thread.
  std::promise<bool> woke;  // whether the stop had been asked for when the sleep ended
  std::thread sleeper([&] {
    clock.sleep_for(std::chrono::hours{24});
    woke.set_value(stop.stop_requested());
  });
  auto woken = woke.get_future();
  // A sleep that returned at once would be over long before this.
  EXPECT_EQ(woken.wait_for(std::chrono::milliseconds{500}), std::future_status::timeout)
      << "it did not sleep";
  stop.request_stop();
  ASSERT_EQ(woken.wait_for(std::chrono::seconds{60}), std::future_status::ready) << "the stop was not heard";
  EXPECT_TRUE(woken.get()) << "it woke before the stop";
  sleeper.join();
}

// The loop of the agent, on its own clock and a real client: it sleeps between cycles, and a stop reaches
// that sleep instead of waiting out the 10 s cycle.
TEST(BusLoop, TheSystemLoopSleepsBetweenPollsAndAStopEndsItsSleep) {
  testing::LoopbackHttpServer service;
  std::mutex polls_mutex;
  std::condition_variable polled;
  int polls = 0;
  service.server().Get("/api/agents/commands/pending",
                       [&](const httplib::Request&, httplib::Response& reply) {
                         reply.set_content(kNoCommands, "application/json");
                         std::lock_guard lock{polls_mutex};
                         ++polls;
                         polled.notify_all();
                       });
  // Waits on the condition variable until polls reaches count or the bound runs out, and returns
  // whether it was reached.
  auto polls_reach = [&](int count, std::chrono::milliseconds bound) {
    std::unique_lock lock{polls_mutex};
    return polled.wait_for(lock, bound, [&] { return polls >= count; });
  };
  auto bus = std::make_shared<CommandBus>(*LocalQueue::open_in_memory());
  std::stop_source stop;
  std::promise<void> ended;
  std::thread loop([&] {
    // This overload takes no factory or clock and uses the real client and clock.
    run_command_bus(bus, service.url("/api"), "agent-1", "tenant-1", stop.get_token());
    ended.set_value();
  });
  ASSERT_TRUE(polls_reach(1, std::chrono::seconds{60})) << "the loop never polled";
  // A loop whose sleep returned at once would poll again many times over in this.
  EXPECT_FALSE(polls_reach(2, std::chrono::seconds{1})) << "the loop polled again without its sleep";
  stop.request_stop();
  // The 5 s bound is shorter than the 10 s cycle sleep, so only an interrupted sleep ends the loop
  // in time.
  EXPECT_EQ(ended.get_future().wait_for(std::chrono::seconds{5}), std::future_status::ready)
      << "the stop waited out the cycle's sleep";
  loop.join();
}

}  // namespace
}  // namespace velmorant
