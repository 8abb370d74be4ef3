/*
 * Tests execute_command, which maps a command type and a JSON payload to a CommandExecutionResult
 * and emits one event per call. The known types succeed with a fixed strategy. WriteDocument alone
 * gets an external reference, built from the payload's draftId. Any other type string fails
 * terminally. Each case installs its own CapturedEvents, so events from earlier cases are not
 * counted.
 */
#include "command_bus/executor.hpp"

#include <gtest/gtest.h>

#include "bus_test_support.hpp"
#include "support/json_parse.hpp"

namespace velmorant {
namespace {

using testing::CapturedEvents;
using testing::field_of;

TEST(Executor, KnownTypesSucceedWithTheirStrategyAndEvent) {
  struct Case {
    const char* type;
    std::optional<std::string> strategy;
    std::optional<std::string> reference;
    std::string draft_field;
  };
  // Only WriteDocument yields a reference; the draft_id field is logged for WriteDocument and
  // CreateDraftIn1C and is absent for every other type.
  const std::vector<Case> cases = {
      {"WriteDocument", "local-json-export", "stub-ref-d-1", "d-1"},
      {"CreateDraftIn1C", "odata", std::nullopt, "d-1"},
      {"ExportPackage", "local-json-export", std::nullopt, "<absent>"},
      {"ScanMetadata", "odata-metadata", std::nullopt, "<absent>"},
      {"RefreshCapabilities", std::nullopt, std::nullopt, "<absent>"},
      {"TestConnection", std::nullopt, std::nullopt, "<absent>"},
      {"ValidateOneCObject", std::nullopt, std::nullopt, "<absent>"},
      {"RunExternalProcessing", "epf", std::nullopt, "<absent>"},
      {"CollectDiagnostics", std::nullopt, std::nullopt, "<absent>"},
  };
  JsonValue payload = *parse_json(R"({"draftId":"d-1"})");
  for (const Case& row : cases) {
    CapturedEvents events;
    // No known type fails or asks for a retry.
    CommandExecutionResult result = execute_command(row.type, payload);
    EXPECT_EQ(result.status, "succeeded") << row.type;
    EXPECT_EQ(result.selected_strategy, row.strategy) << row.type;
    EXPECT_EQ(result.external_reference, row.reference) << row.type;
    EXPECT_TRUE(result.normalized_errors.empty()) << row.type;
    EXPECT_FALSE(result.retryable) << row.type;
    auto all = events.all();
    ASSERT_EQ(all.size(), 1u) << row.type;
    EXPECT_EQ(all[0].target, "velmorant_desktop::command_bus::executor");
    EXPECT_EQ(all[0].level, EventLevel::info);
    // The message is the type followed by ": stub execution".
    EXPECT_EQ(all[0].message, std::string(row.type) + ": stub execution");
    EXPECT_EQ(field_of(all[0], "draft_id"), row.draft_field) << row.type;
  }
}

TEST(Executor, DraftIdIsAStringMemberOrUnknown) {
  struct Case {
    const char* shows;
    const char* payload;
    std::string reference;
  };
  // A draftId counts only as a string member of an object, with exactly that name; otherwise
  // "unknown" is used. An empty string is kept, giving "stub-ref-".
  const std::vector<Case> cases = {
      {"string member", R"({"draftId":"d-1","other":2})", "stub-ref-d-1"},
      {"empty string member", R"({"draftId":""})", "stub-ref-"},
      {"null payload", "null", "stub-ref-unknown"},
      {"array payload", R"(["draftId"])", "stub-ref-unknown"},
      {"object without the member", R"({"draftID":"x"})", "stub-ref-unknown"},
      {"number member", R"({"draftId":7})", "stub-ref-unknown"},
  };
  for (const Case& row : cases) {
    CapturedEvents events;
    auto result = execute_command("WriteDocument", *parse_json(row.payload));
    EXPECT_EQ(result.external_reference, row.reference) << row.shows;
    // The logged draft_id is the same value the reference uses, "unknown" included.
    EXPECT_EQ("stub-ref-" + field_of(events.all().at(0), "draft_id"), row.reference) << row.shows;
    // CreateDraftIn1C gives no reference whatever the payload.
    EXPECT_EQ(execute_command("CreateDraftIn1C", *parse_json(row.payload)).external_reference, std::nullopt);
  }
}

TEST(Executor, AnyOtherTypeFailsTerminallyNamingTheTypeAsReceived) {
  // Matching is exact: a change of case, a leading or trailing space and the empty string all
  // count as unknown.
  for (std::string type : {"writedocument", "WriteDocument ", " WriteDocument", "", "Unknown"}) {
    CapturedEvents events;
    auto result = execute_command(type, JsonValue::object());
    EXPECT_EQ(result.status, "failed_terminal") << type;
    EXPECT_EQ(result.selected_strategy, std::nullopt);
    EXPECT_EQ(result.external_reference, std::nullopt);
    // The type appears unchanged, so " WriteDocument" yields "Unknown command type:
    // WriteDocument" with both spaces.
    EXPECT_EQ(result.normalized_errors, std::vector<std::string>{"Unknown command type: " + type});
    EXPECT_FALSE(result.retryable);
    auto all = events.all();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].level, EventLevel::warn);
    EXPECT_EQ(all[0].message, "Unknown command type received");
    EXPECT_EQ(field_of(all[0], "command_type"), type);
  }
}

}  // namespace
}  // namespace velmorant
