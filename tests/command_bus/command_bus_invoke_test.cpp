// The command bus through velmorant-invoke against a service API on loopback.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "bus_test_support.hpp"
#include "fake_service_api.hpp"
#include "invoke_session.hpp"
#include "support/json_parse.hpp"
#include "testing/invoke_process.hpp"
#include "testing/temp_tree.hpp"

namespace velmorant {
namespace {

using testing::FakeServiceApi;
using testing::InvokeSession;
using testing::RawDatabase;
using testing::TempTree;

// Builds one command as a poll reply carries it, with the key "key-<id>" and correlation
// "corr-<id>" conventions of delivered_command; payload is spliced in raw, so it must already be
// JSON text such as "{}" or "null".
std::string command_json(const std::string& id, const std::string& type, const std::string& payload) {
  return R"({"commandId":")" + id + R"(","commandType":")" + type + R"(","idempotencyKey":"key-)" + id +
         R"(","payload":)" + payload + R"(,"deadlineAt":"2026-12-31T00:00:00Z","correlationId":"corr-)" + id +
         R"("})";
}

// Joins the commands with commas inside {"commands":[...]}; an empty list gives the same body the
// fake serves when no reply is queued.
std::string poll_reply(const std::vector<std::string>& commands) {
  std::string body = R"({"commands":[)";
  for (std::size_t i = 0; i < commands.size(); ++i) body += (i ? "," : "") + commands[i];
  return body + "]}";
}

JsonValue body_of(const testing::ReceivedResult& result) {
  return *parse_json(result.body);
}

// Asks for the bus status until it shows the wanted pending count, a bounded number of times; gives the
// reply as the page would receive it.
std::string status_once_counted(InvokeSession& session, std::uint32_t pending) {
  std::string reply;
  for (int attempt = 0; attempt < 100; ++attempt) {
    // The attempt number is the request id, so a reply reads {"id":N,"ok":{...}}; the prefix and
    // the final closing brace are cut off, leaving the status object. For attempt 3,
    // {"id":3,"ok":{"pendingCount":1}} becomes {"pendingCount":1}. A line without that prefix is
    // kept whole.
    std::string prefix = R"({"id":)" + std::to_string(attempt) + R"(,"ok":)";
    std::string line = session.call("get_command_bus_status", attempt).value_or("");
    reply = line.starts_with(prefix) ? line.substr(prefix.size(), line.size() - prefix.size() - 1) : line;
    auto status = parse_json(reply);
    // Stops at the first matching count; after 100 tries, about 5 seconds, the last reply is
    // returned anyway so the caller's comparison shows what was seen.
    if (status && status->is_object() && (*status)["pendingCount"] == pending) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return reply;
}

// Checks a condition until it holds, a bounded number of times.
bool eventually(const std::function<bool()>& condition) {
  // 200 tries 50 ms apart bound the wait at about 10 seconds plus the time the checks take.
  for (int attempt = 0; attempt < 200; ++attempt) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

class CommandBusInvoke : public ::testing::Test {
 protected:
  // The tenant id holds a space and an ampersand so the poll query's percent-encoding can be
  // checked; XDG_DATA_HOME places the agent's data inside the temporary tree.
  std::map<std::string, std::string> environment() {
    return {{"VELMORANT_API_BASE_URL", service.base_url()},
            {"VELMORANT_AGENT_ID", "agent-bb"},
            {"VELMORANT_TENANT_ID", "tenant bb&1"},
            {"XDG_DATA_HOME", data_home}};
  }
  // The queue path the agent builds under XDG_DATA_HOME.
  std::string queue_file() const { return data_home + "/com.velmorant.agent/command_queue.db"; }

  FakeServiceApi service;
  TempTree folder;
  // Declared after folder, so folder is already constructed when this initializer runs.
  std::string data_home = folder.file("data");  // absent until the agent creates it
};

TEST_F(CommandBusInvoke, CommandsPolledAtStartAreExecutedSubmittedAndCounted) {
  // Only the first poll gets these two commands; later polls get an empty list.
  service.queue_poll_reply(poll_reply({command_json("c1", "WriteDocument", R"({"draftId":"d-1"})"),
                                       command_json("c2", "ScanMetadata", "{}")}));
  // c2's result is refused with 500, so it is not accepted and its row stays pending; the status
  // count of 1 below checks this.
  service.answer_results_with([](const std::string& id) { return id == "c2" ? 500 : 204; });
  InvokeSession session(environment());
  ASSERT_TRUE(service.wait_for_results(2));

  auto results = service.results();
  EXPECT_EQ(results[0].command_id, "c1");
  JsonValue first = body_of(results[0]);
  EXPECT_EQ(first["status"], "succeeded");
  EXPECT_EQ(first["externalReference"], "stub-ref-d-1");
  EXPECT_EQ(first["agentId"], "agent-bb");
  EXPECT_EQ(first["tenantId"], "tenant bb&1");
  EXPECT_EQ(first["correlationId"], "corr-c1");
  EXPECT_EQ(body_of(results[1])["selectedStrategy"], "odata-metadata");
  // The space becomes %20 and the ampersand %26.
  EXPECT_EQ(service.poll_queries().at(0), "tenantId=tenant%20bb%261&agentId=agent-bb");

  EXPECT_EQ(status_once_counted(session, 1),
            R"({"pendingCount":1,"lastHeartbeatAt":null,"runState":"ready","apiReachable":true})")
      << "c2 was refused, so it stays pending";
  EXPECT_EQ(session.finish(), 0);
  EXPECT_TRUE(std::filesystem::exists(queue_file())) << "the first start creates the folder and the queue";
}

TEST_F(CommandBusInvoke, AResultHeldOpenAtAHardKillIsSubmittedAgainFromTheQueue) {
  service.queue_poll_reply(poll_reply({command_json("c1", "WriteDocument", R"({"draftId":"d-1"})")}));
  // The fake keeps the first result request open until release, so the agent is killed while the
  // submission is in flight and gets no answer.
  service.hold_next_submission();
  {
    InvokeSession first_run(environment());
    ASSERT_TRUE(service.wait_for_results(1));
    first_run.kill_hard();
  }
  // The fake had already recorded the held result, which is why three results are awaited in the
  // second run.
  service.release_held();
  {
    RawDatabase raw(queue_file());
    // The row is succeeded while its result still waits in pending_result.
    EXPECT_EQ(raw.single("SELECT status FROM local_commands WHERE command_id = 'c1'"), "succeeded");
    // Marks the stored result, so a second execution could not pass for it.
    raw.exec(
        "UPDATE local_commands SET pending_result = replace(pending_result, 'stub-ref-d-1', "
        "'from-the-queue')");
  }

  service.queue_poll_reply(poll_reply({command_json("c2", "TestConnection", "null")}));
  InvokeSession second_run(environment());
  // Results in order: c1 from the first run, c1 again from the queue, then c2.
  ASSERT_TRUE(service.wait_for_results(3));
  auto results = service.results();
  EXPECT_EQ(results[1].command_id, "c1");
  JsonValue again = body_of(results[1]);
  EXPECT_EQ(again["externalReference"], "from-the-queue");
  EXPECT_EQ(again["status"], "succeeded");
  EXPECT_EQ(again["correlationId"], "corr-c1");
  EXPECT_EQ(results[2].command_id, "c2");
  RawDatabase raw(queue_file());
  const std::vector<std::string> accepted{"c1 succeeded NULL", "c2 succeeded NULL"};
  auto rows = [&] {
    return raw.column(
        "SELECT command_id || ' ' || status || ' ' || ifnull(pending_result, 'NULL') FROM "
        "local_commands ORDER BY command_id");
  };
  // Clearing pending_result after acceptance happens asynchronously, so the rows are polled; on
  // timeout the last row is printed.
  EXPECT_TRUE(eventually([&] { return rows() == accepted; })) << rows().back();
  EXPECT_EQ(second_run.finish(), 0);
}

TEST_F(CommandBusInvoke, AFolderThatCannotBeMadeLeavesTheQueueInMemory) {
  // A regular file where the data folder should be, so no folder can be made under it.
  std::ofstream(folder.file("plain-file")) << "not a folder";
  auto env = environment();
  env["XDG_DATA_HOME"] = folder.file("plain-file");
  // run_invoke sends the one request line and runs the process to its end; the exit status and
  // answers are read afterwards.
  auto run =
      testing::run_invoke({testing::invoke_line(1, "get_command_bus_status", JsonValue::object())}, env);
  EXPECT_EQ(run.exit_status, 0);
  // Whether the first poll has answered yet is a race, so apiReachable is not compared.
  auto answer = parse_json(testing::find_answer(run, 1));
  ASSERT_TRUE(answer);
  const JsonValue& status = (*answer)["ok"];
  EXPECT_EQ(status["pendingCount"], 0);
  EXPECT_TRUE(status["lastHeartbeatAt"].is_null());
  EXPECT_EQ(status["runState"], "ready");
  // Nothing was created under the file's path.
  EXPECT_FALSE(std::filesystem::exists(folder.file("plain-file") + "/com.velmorant.agent"));
}

}  // namespace
}  // namespace velmorant
