/*
 * Drives process_local_queue over a file-backed CommandBus whose rows the tests insert directly, a
 * fake service client that records every request, and a virtual clock. Each test seeds rows with
 * add_row, sets respond to choose the service's reply, calls process() and then checks the
 * submitted JSON bodies through submitted_body and the stored columns through row. The cases cover
 * a stored result replayed without the executor, failing closed on a bad payload or a corrupted
 * stored result, keeping or clearing a result by HTTP outcome, oldest-first order with escaped
 * ids, and steps that stop before any row is handled.
 */
#include "command_bus/queue_processing.hpp"

#include <gtest/gtest.h>

#include "bus_test_support.hpp"
#include "command_bus/bus_loop.hpp"
#include "command_bus/message_reader.hpp"
#include "testing/fake_http_client.hpp"
#include "testing/temp_tree.hpp"
#include "testing/virtual_clock.hpp"

namespace velmorant {
namespace {

using testing::CapturedEvents;
using testing::delivered_command;
using testing::FakeReply;
using testing::FakeServiceClient;
using testing::field_of;
using testing::RawDatabase;
using testing::TempTree;
using testing::VirtualClock;

// Base URL, agent id and tenant id; the submitted body shows them as agentId "agent-1" and
// tenantId "tenant-1", and the URL as the prefix of every result path.
const ServiceEndpoint kEndpoint{"http://service.test/api", "agent-1", "tenant-1"};

// A file queue with rows put in place by hand, a fake service and a virtual clock.
class Processing : public ::testing::Test {
 protected:
  // Inserts a delivered row through the bus's own queue under its lock; with pending_result set,
  // the row also holds a stored "succeeded" result, so the next step only submits it.
  void add_row(const std::string& id, const std::string& type, const std::string& payload,
               std::optional<std::string> pending_result = std::nullopt, const std::string& created = "100") {
    bus->queue().with([&](LocalQueue& queue) {
      ASSERT_TRUE(queue.upsert_command(delivered_command(id, type, payload, created)));
      if (pending_result) {
        ASSERT_TRUE(queue.store_result(id, "succeeded", *pending_result, created));
      }
    });
  }
  void process() { process_local_queue(*bus, service, kEndpoint, clock); }
  // Returns one value built by an SQL expression over the row, for example "status || ' ' ||
  // attempt_count", so that several columns are compared as one string.
  std::string row(const std::string& id, const std::string& columns) {
    return raw.single("SELECT " + columns + " FROM local_commands WHERE command_id = '" + id + "'");
  }
  // Parses the body of the index-th request whose path contains "/result"; at() throws when fewer
  // submissions were seen.
  JsonValue submitted_body(std::size_t index) {
    auto submissions = service.seen_with("/result");
    return *read_json_document(*submissions.at(index).request.body);
  }

  // Declaration order matters: path needs folder, and both bus and raw open that path, so they
  // must come after it.
  TempTree folder;
  std::string path = folder.file("command_queue.db");
  std::shared_ptr<CommandBus> bus = CommandBus::open(path);
  RawDatabase raw{path};
  VirtualClock clock;
  // Each test reassigns respond; the service below calls it on every request, so a new reply takes
  // effect at once.
  std::function<FakeReply(const HttpRequest&)> respond = [](const HttpRequest&) {
    return FakeReply{204, ""};
  };
  FakeServiceClient service{clock, [this](const HttpRequest& request) {
                              clock.advance(std::chrono::milliseconds(7));  // finishedAt follows startedAt
                              return respond(request);
                            }};
};

TEST_F(Processing, AStoredResultIsSubmittedAgainWithoutRunningTheExecutor) {
  const std::string stored = R"({"status":"succeeded","selectedStrategy":"odata","externalReference":null,)"
                             R"("normalizedErrors":[],"retryable":false})";
  // The row already holds a stored result, so the step must send it as it is and never run the
  // executor.
  add_row("c1", "CreateDraftIn1C", R"({"draftId":"d"})", stored, "100");
  std::string updated_during_submission;
  // Reads the row while the request is in flight, so any update written before the submission
  // would show here.
  respond = [&](const HttpRequest&) {
    updated_during_submission = row("c1", "updated_at || ' ' || pending_result");
    return FakeReply{500, ""};
  };
  CapturedEvents events;
  // The clock starts at 1700000000000 ms, so after 1000 ms the first attempt's startedAt is
  // 1700000001000.
  clock.advance(std::chrono::milliseconds(1000));
  process();
  EXPECT_EQ(updated_during_submission, "100 " + stored) << "no statement runs before the submission";
  EXPECT_TRUE(events.with_message("CreateDraftIn1C: stub execution").empty());
  // startedAt comes from the clock at this step, not from the stored text, which has no startedAt.
  EXPECT_EQ(submitted_body(0)["startedAt"], "1700000001000");
  EXPECT_EQ(submitted_body(0)["selectedStrategy"], "odata");

  respond = [](const HttpRequest&) { return FakeReply{204, ""}; };
  // The first request moved the clock 7 ms, so this attempt starts at 1700000001007; finishedAt is
  // the same because the stored result is sent without running anything and the clock only moves
  // inside the request.
  process();
  EXPECT_EQ(submitted_body(1)["startedAt"], "1700000001007") << "a new startedAt for the next attempt";
  EXPECT_EQ(submitted_body(1)["finishedAt"], "1700000001007");
  EXPECT_TRUE(events.with_message("CreateDraftIn1C: stub execution").empty());
  // attempt_count is 1: only the failed 500 counted, the accepted submission did not add to it,
  // and acceptance cleared pending_result.
  EXPECT_EQ(row("c1", "status || ' ' || ifnull(pending_result, 'NULL') || ' ' || attempt_count"),
            "succeeded NULL 1");
}

// A payload that does not parse is answered with a terminal failure built without the executor,
// carrying both a fixed message and the parser's own text.
TEST_F(Processing, APayloadThatIsNotJsonFailsClosedWithoutTheExecutor) {
  add_row("c1", "WriteDocument", "x");
  CapturedEvents events;
  process();
  JsonValue body = submitted_body(0);
  EXPECT_EQ(body["status"], "failed_terminal");
  EXPECT_EQ(body["normalizedErrors"],
            JsonValue::array({"Command payload is not valid JSON.",
                              "JSON parse error: expected value at line 1 column 1"}));
  EXPECT_TRUE(body["selectedStrategy"].is_null());
  EXPECT_TRUE(body["externalReference"].is_null());
  EXPECT_EQ(body["retryable"], false);
  EXPECT_TRUE(events.with_message("WriteDocument: stub execution").empty());
  auto warned = events.with_message("Command payload is not valid JSON; failing command closed");
  ASSERT_EQ(warned.size(), 1u);
  EXPECT_EQ(field_of(warned[0], "command_id"), "c1");
  EXPECT_EQ(field_of(warned[0], "error"), "expected value at line 1 column 1");
  // The failure is also the row's final state: once accepted, it leaves no pending result behind.
  EXPECT_EQ(row("c1", "status || ' ' || ifnull(pending_result, 'NULL')"), "failed_terminal NULL");
}

// The stored result lacks "status"; the parser reports it at column 41, the closing brace of that
// 41-character text.
TEST_F(Processing, ACorruptedStoredResultIsReplacedByAFailureAndSubmitted) {
  add_row("c1", "WriteDocument", "{}", R"({"normalizedErrors":[],"retryable":false})");
  // A 503 keeps the row pending, so the test can read back the failure that replaced the corrupted
  // text.
  respond = [](const HttpRequest&) { return FakeReply{503, ""}; };
  CapturedEvents events;
  process();
  const std::string expected_errors = R"(["Stored command result is corrupted.",)"
                                      R"("JSON parse error: missing field `status` at line 1 column 41"])";
  EXPECT_EQ(to_compact_text(submitted_body(0)["normalizedErrors"]), expected_errors);
  EXPECT_EQ(submitted_body(0)["status"], "failed_terminal");
  EXPECT_EQ(events.with_message("Stored command result is corrupted; failing command closed").size(), 1u);
  EXPECT_TRUE(events.with_message("WriteDocument: stub execution").empty());
  EXPECT_EQ(row("c1", "status"), "failed_terminal");
  auto stored = read_stored_command_result(row("c1", "pending_result"));
  ASSERT_TRUE(stored) << "the failure replaced the stored text";
  EXPECT_EQ(to_compact_text(JsonValue(stored->normalized_errors)), expected_errors);
}

// The result is produced once by the stub executor and then kept across a failed submission.
TEST_F(Processing, A500KeepsTheResultAndA204ClearsIt) {
  add_row("c1", "WriteDocument", R"({"draftId":"d-1"})");
  respond = [](const HttpRequest&) { return FakeReply{500, ""}; };
  CapturedEvents events;
  process();
  std::string finished = submitted_body(0)["finishedAt"];
  // The failure is recorded with the body's finishedAt for both next_attempt_at and updated_at,
  // not the clock after the 7 ms the request took; attempt_count goes to 1 and last_error holds
  // the status line.
  EXPECT_EQ(row("c1", "attempt_count || '|' || last_error || '|' || next_attempt_at || '|' || updated_at"),
            "1|result submit HTTP 500 Internal Server Error|" + finished + "|" + finished);
  auto kept = read_stored_command_result(row("c1", "pending_result"));
  ASSERT_TRUE(kept);
  // The kept result is the executor's own: the stub reference is "stub-ref-" plus the draftId.
  EXPECT_EQ(kept->external_reference, "stub-ref-d-1");
  auto failed = events.with_message("Failed to submit command result");
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(field_of(failed[0], "error"), "result submit HTTP 500 Internal Server Error");
  EXPECT_EQ(field_of(failed[0], "command_id"), "c1");

  respond = [](const HttpRequest&) { return FakeReply{204, ""}; };
  process();
  EXPECT_EQ(row("c1", "status || '|' || ifnull(pending_result, 'NULL') || '|' || ifnull(last_error, 'NULL')"),
            "succeeded|NULL|NULL");
  auto accepted = events.with_message("Command result submitted");
  ASSERT_EQ(accepted.size(), 1u);
  EXPECT_EQ(field_of(accepted[0], "status"), "succeeded");
  EXPECT_EQ(events.with_message("WriteDocument: stub execution").size(), 1u) << "executed once";

  // A third step sends nothing new, so the count stays at the two requests made so far.
  process();
  EXPECT_EQ(service.seen_with("/result").size(), 2u) << "an accepted row leaves the pending list for good";
}

// Rows are created at 200, 100 and 300 out of order, so the expected order a, b, c/d?e#f proves
// sorting by creation time.
TEST_F(Processing, RowsGoOneAfterAnotherOldestFirstAndTransportFailuresAreRecorded) {
  add_row("b", "ScanMetadata", "{}", std::nullopt, "200");
  add_row("a", "Unknown", "{}", std::nullopt, "100");
  add_row("c/d?e#f", "TestConnection", "[]", std::nullopt, "300");
  // A transport failure has status 0 and no body; its message is stored as last_error.
  respond = [](const HttpRequest& request) {
    return FakeReply{
        0, "", HttpFailure{HttpFailureKind::timeout, "error sending request for url (" + request.url + ")"},
        kRequestTimeout};
  };
  CapturedEvents events;
  process();
  auto submissions = service.seen_with("/result");
  ASSERT_EQ(submissions.size(), 3u);
  EXPECT_EQ(submissions[0].request.url, "http://service.test/api/agents/commands/a/result");
  EXPECT_EQ(submissions[1].request.url, "http://service.test/api/agents/commands/b/result");
  // The id is percent-escaped as one path segment: "/" becomes %2F, "?" %3F and "#" %23.
  EXPECT_EQ(submissions[2].request.url, "http://service.test/api/agents/commands/c%2Fd%3Fe%23f/result");
  EXPECT_EQ(events.with_message("Failed to submit command result").size(), 3u);
  EXPECT_EQ(row("a", "last_error"),
            "error sending request for url (http://service.test/api/agents/commands/a/result)");
  // The unknown type still gets a result: a terminal failure stored and submitted like any other.
  EXPECT_EQ(row("a", "status"), "failed_terminal") << "the unknown type's result is stored like any other";

  // A 200 counts as accepted just as a 204 does: all three rows lose their pending result.
  respond = [](const HttpRequest&) { return FakeReply{200, ""}; };
  process();
  EXPECT_EQ(service.seen_with("/result").size(), 6u) << "the next step tries all three again";
  EXPECT_EQ(raw.single("SELECT COUNT(*) FROM local_commands WHERE pending_result IS NULL"), "3");
}

// Checks the whole submission: one POST with one header and the stub executor's fields, including
// correlationId "corr-c1" for row c1 and equal startedAt and finishedAt because the clock moves
// only during the request.
TEST_F(Processing, TheSubmissionCarriesTheRowAndTheSettings) {
  add_row("c1", "WriteDocument", R"({"draftId":"d-1"})");
  process();
  auto submission = service.seen_with("/result").at(0).request;
  EXPECT_EQ(submission.method, "POST");
  ASSERT_EQ(submission.headers.size(), 1u);
  EXPECT_EQ(submission.headers[0].value, "application/json");
  EXPECT_EQ(
      *submission.body,
      R"({"commandId":"c1","tenantId":"tenant-1","agentId":"agent-1","status":"succeeded",)"
      R"("startedAt":"1700000000000","finishedAt":"1700000000000","selectedStrategy":"local-json-export",)"
      R"("externalReference":"stub-ref-d-1","normalizedErrors":[],"retryable":false,"correlationId":"corr-c1"})");
}

// Renaming the table makes the listing query itself fail, so no row can be read and no request
// goes out.
TEST_F(Processing, AListingThatSqliteCannotRunHandlesNoRow) {
  add_row("c1", "WriteDocument", "{}");
  // An unmappable row is only set aside; a listing that SQLite itself refuses fails the step.
  raw.exec("ALTER TABLE local_commands RENAME TO moved_away");
  CapturedEvents events;
  process();
  EXPECT_TRUE(service.seen().empty());
  auto failed = events.with_message("Failed to list pending local commands");
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(failed[0].level, EventLevel::error);
}

// The callback throws while holding the queue's lock; afterwards the step sends nothing and logs
// nothing at all.
TEST_F(Processing, ABrokenQueueLockProcessesNothing) {
  add_row("c1", "WriteDocument", "{}");
  EXPECT_THROW(bus->queue().with([](LocalQueue&) { throw std::runtime_error("abnormal"); }),
               std::runtime_error);
  CapturedEvents events;
  process();
  EXPECT_TRUE(service.seen().empty());
  EXPECT_TRUE(events.all().empty());
}

}  // namespace
}  // namespace velmorant
