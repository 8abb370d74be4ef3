/*
 * Tests the readers that turn JSON reply text into records and the writers that turn records back
 * into compact JSON text. Each reader returns a MessageRead that is true on success and otherwise
 * holds an error whose display text ends in "at line L column C". The test cases cover the record
 * rules: required and duplicate fields, unknown keys that are skipped but still checked for
 * syntax, type and range errors, and the array form. They also cover nesting limits, number
 * handling in free-form payloads, and round trips through the writers.
 */
#include "command_bus/message_reader.hpp"

#include <gtest/gtest.h>

namespace velmorant {
namespace {

// What each reader gives: "ok" or the error's display text.
template <class T>
std::string outcome(const MessageRead<T>& read) {
  return read ? "ok" : read.error().display_text();
}

// One table row: shows is streamed into the failure message to name the row, and expected is
// either "ok" or the exact display text of the error.
struct ReadCase {
  const char* shows;
  std::string input;
  std::string expected;
};

// The auto parameter makes this a function template, so any reader that takes a string can be
// passed in; EXPECT_EQ does not stop the loop, so every row is checked even after one fails.
void expect_cases(const std::vector<ReadCase>& cases, auto read) {
  for (const ReadCase& row : cases) EXPECT_EQ(outcome(read(row.input)), row.expected) << row.shows;
}

// Columns are 1-based and point at the last character read. For {"acknowledgedAt":"t"} the missing
// count is noticed at the closing brace, column 22. A bad number is noticed one character after
// it: in the -1 row the '1' sits at 46 and the error is at 47. The 1e2 row shows that an exponent
// makes a float, so 100 is still rejected for a u32.
TEST(HeartbeatResponseReader, FollowsTheRecordRules) {
  expect_cases(
      {
          {"unknown key with any well-formed value is skipped",
           R"({"acknowledgedAt":"t","extra":{"deep":[1,{"x":null,"y":"\u00e9"}],"n":-1.5e3},"pendingCommandCount":3})",
           "ok"},
          {"largest count", R"({"acknowledgedAt":"t","pendingCommandCount":4294967295})", "ok"},
          {"array form", R"(["t",0])", "ok"},
          {"white space around the value", " \t\r\n{\"acknowledgedAt\":\"t\",\"pendingCommandCount\":1}\n ",
           "ok"},
          {"missing count, reported after the closing brace", R"({"acknowledgedAt":"t"})",
           "missing field `pendingCommandCount` at line 1 column 22"},
          {"empty object reports the first field", "{}", "missing field `acknowledgedAt` at line 1 column 2"},
          {"negative count", R"({"acknowledgedAt":"t","pendingCommandCount":-1})",
           "invalid value: integer `-1`, expected u32 at line 1 column 47"},
          {"count past u32", R"({"acknowledgedAt":"t","pendingCommandCount":4294967296})",
           "invalid value: integer `4294967296`, expected u32 at line 1 column 55"},
          {"fractional count", R"({"acknowledgedAt":"t","pendingCommandCount":1.5})",
           "invalid type: floating point `1.5`, expected u32 at line 1 column 48"},
          {"count with an exponent", R"({"acknowledgedAt":"t","pendingCommandCount":1e2})",
           "invalid type: floating point `100.0`, expected u32 at line 1 column 48"},
          {"count as a string", R"({"acknowledgedAt":"t","pendingCommandCount":"3"})",
           "invalid type: string \"3\", expected u32 at line 1 column 48"},
          {"acknowledgement as a number", R"({"acknowledgedAt":5,"pendingCommandCount":1})",
           "invalid type: integer `5`, expected a string at line 1 column 20"},
          {"acknowledgement as a boolean", R"({"acknowledgedAt":true})",
           "invalid type: boolean `true`, expected a string at line 1 column 23"},
          {"acknowledgement as an object", R"({"acknowledgedAt":{}})",
           "invalid type: map, expected a string at line 1 column 19"},
          {"duplicate key at its second occurrence",
           R"({"acknowledgedAt":"t","acknowledgedAt":"u","pendingCommandCount":1})",
           "duplicate field `acknowledgedAt` at line 1 column 39"},
          {"keys compare case-sensitively", R"({"AcknowledgedAt":"t","pendingCommandCount":1})",
           "missing field `acknowledgedAt` at line 1 column 46"},
          {"keys compare after unescaping", R"({"acknowledged\u0041t":"t","pendingCommandCount":1})", "ok"},
          {"not a record", "null",
           "invalid type: null, expected struct HeartbeatResponse at line 1 column 4"},
          {"a list is not a record", R"("text")",
           "invalid type: string \"text\", expected struct HeartbeatResponse at line 1 column 6"},
          {"array form too short", R"(["t"])",
           "invalid length 1, expected struct HeartbeatResponse with 2 elements at line 1 column 5"},
          {"array form too long", R"(["t",3,4])", "trailing characters at line 1 column 8"},
          {"text after the value", R"({"acknowledgedAt":"t","pendingCommandCount":1}x)",
           "trailing characters at line 1 column 47"},
          {"line and column count from the last line feed", "{\n  \"acknowledgedAt\": 5 }",
           "invalid type: integer `5`, expected a string at line 2 column 22"},
          {"empty body", "", "EOF while parsing a value at line 1 column 0"},
          {"a skipped value must still be well-formed",
           R"({"acknowledgedAt":"t","x":[1,],"pendingCommandCount":1})",
           "expected value at line 1 column 30"},
          {"a skipped object must still be well-formed",
           R"({"acknowledgedAt":"t","x":{"a" 1},"pendingCommandCount":1})",
           "expected `:` at line 1 column 32"},
      },
      read_heartbeat_response);
}

// Each command field is required, and an error in any command rejects the whole reply. In the
// "unfinished list" row, the opening {"commands":[ is 13 characters and good is 132, so the input
// ends at column 145, which is where EOF is reported.
TEST(PendingCommandsResponseReader, OneBadCommandFailsTheWholeReply) {
  // An empty deadlineAt counts as present; only a missing key is an error, as the later row that
  // drops deadlineAt shows.
  const std::string good =
      R"({"commandId":"c1","commandType":"WriteDocument","idempotencyKey":"k1","payload":{"draftId":"d"},)"
      R"("deadlineAt":"","correlationId":"r"})";
  expect_cases(
      {
          {"no commands", R"({"commands":[]})", "ok"},
          {"one command", R"({"commands":[)" + good + "]}", "ok"},
          {"null payload is a payload",
           R"({"commands":[{"commandId":"c","commandType":"t","idempotencyKey":"k","payload":null,"deadlineAt":"d",)"
           R"("correlationId":"r"}]})",
           "ok"},
          {"commands null", R"({"commands":null})",
           "invalid type: null, expected a sequence at line 1 column 17"},
          {"commands missing", R"({"other":[]})", "missing field `commands` at line 1 column 12"},
          {"missing payload",
           R"({"commands":[{"commandId":"c","commandType":"t","idempotencyKey":"k","deadlineAt":"d",)"
           R"("correlationId":"r"}]})",
           "missing field `payload` at line 1 column 107"},
          {"one of two lacks its deadline",
           R"({"commands":[)" + good +
               R"(,{"commandId":"c2","commandType":"t","idempotencyKey":"k2","payload":1,"correlationId":"r"}]})",
           "missing field `deadlineAt` at line 1 column 237"},
          {"null correlation id",
           R"({"commands":[{"commandId":"c","commandType":"t","idempotencyKey":"k","payload":1,"deadlineAt":"d",)"
           R"("correlationId":null}]})",
           "invalid type: null, expected a string at line 1 column 119"},
          {"command id twice", R"({"commands":[{"commandId":"a","commandId":"b"}]})",
           "duplicate field `commandId` at line 1 column 42"},
          {"a command that is not a record", R"({"commands":[7]})",
           "invalid type: integer `7`, expected struct PendingCommand at line 1 column 15"},
          {"unfinished list", R"({"commands":[)" + good, "EOF while parsing a list at line 1 column 145"},
      },
      read_pending_commands_response);
}

// The payload is kept as a general JSON value rather than a record, so duplicate keys are allowed
// here. The later "b" replaces the earlier array, and object keys come out sorted, both at the top
// level ("a" before "b") and inside nested objects ("y" before "z").
TEST(PendingCommandsResponseReader, KeepsThePayloadAsASortedValueTree) {
  auto read = read_pending_commands_response(
      R"({"commands":[{"commandId":"c1","commandType":"T","idempotencyKey":"k","deadlineAt":"","correlationId":"",)"
      R"("payload":{"b":[1,-2,1.0,18446744073709551616,-0],"a":"\u00e9\ud83d\ude00","b":{"z":null,"y":true}}}]})");
  // Streaming the error text makes a failed parse show its reason instead of a bare false.
  ASSERT_TRUE(read) << read.error().display_text();
  ASSERT_EQ(read->commands.size(), 1u);
  const PendingCommand& command = read->commands.front();
  EXPECT_EQ(command.command_id, "c1");
  // An empty deadline is kept as an empty string, not turned into a missing value.
  EXPECT_EQ(command.deadline_at, "");
  EXPECT_EQ(to_compact_text(command.payload),
            "{\"a\":\"\xC3\xA9\xF0\x9F\x98\x80\",\"b\":{\"y\":true,\"z\":null}}");

  // Number rules for free values: 1.0 stays a float, and 18446744073709551616 (one past the u64
  // maximum) becomes a double. -0 becomes the integer 0, 1e-400 becomes 0.0 instead of an error,
  // and 12.50 loses its trailing zero.
  auto numbers = read_json_document("[1,-2,1.0,18446744073709551616,-0,1e-400,12.50]");
  ASSERT_TRUE(numbers);
  EXPECT_EQ(to_compact_text(*numbers), "[1,-2,1.0,1.8446744073709552e+19,0,0.0,12.5]");
  // Positive integers are stored as unsigned and negative ones as signed, so the number kinds
  // differ even though both are integers.
  EXPECT_TRUE((*numbers)[0].is_number_unsigned());
  EXPECT_TRUE((*numbers)[1].is_number_integer());
  EXPECT_TRUE((*numbers)[2].is_number_float());
}

TEST(MessageReader, NestingIsLimitedForReadValuesButNotForSkippedOnes) {
  // The reply object, the list and the command object are three levels; the payload may add 124.
  auto reply_with_payload = [](int depth) {
    return R"({"commands":[{"commandId":"c","commandType":"t","idempotencyKey":"k","deadlineAt":"d",)"
           R"("correlationId":"r","payload":)" +
           std::string(depth, '[') + std::string(depth, ']') + "}]}";
  };
  // 3 record levels plus 124 payload brackets gives 127, which is accepted; one more bracket makes
  // 128, which is rejected.
  EXPECT_TRUE(read_pending_commands_response(reply_with_payload(124)));
  auto too_deep = read_pending_commands_response(reply_with_payload(125));
  ASSERT_FALSE(too_deep);
  // The message field holds the bare text; the position is added only by display_text, as the
  // check further down shows.
  EXPECT_EQ(too_deep.error().message, "recursion limit exceeded");

  // The unknown key "deep" holds 5000 nested lists, far past the limit, yet the reply is accepted
  // because skipped values are not counted.
  std::string skipped = R"({"acknowledgedAt":"t","pendingCommandCount":1,"deep":)" + std::string(5000, '[') +
                        std::string(5000, ']') + "}";
  EXPECT_TRUE(read_heartbeat_response(skipped));

  // A standalone document gets the same limit: 127 levels pass, and the error for 128 is at column
  // 128, the bracket that crosses the limit.
  EXPECT_TRUE(read_json_document(std::string(127, '[') + std::string(127, ']')));
  EXPECT_EQ(outcome(read_json_document(std::string(128, '[') + std::string(128, ']'))),
            "recursion limit exceeded at line 1 column 128");
}

TEST(MessageReader, SyntaxMessagesNameWhereReadingStopped) {
  expect_cases(
      {
          {"a letter", "x", "expected value at line 1 column 1"},
          {"empty text", "", "EOF while parsing a value at line 1 column 0"},
          {"unfinished object", R"({"a":1)", "EOF while parsing an object at line 1 column 6"},
          {"unfinished value", R"({"a":)", "EOF while parsing a value at line 1 column 5"},
          {"unfinished string", R"("abc)", "EOF while parsing a string at line 1 column 4"},
          {"missing colon", R"({"a" 1})", "expected `:` at line 1 column 6"},
          {"missing comma", R"({"a":1 "b":2})", "expected `,` or `}` at line 1 column 8"},
          {"missing comma in a list", "[1 2]", "expected `,` or `]` at line 1 column 4"},
          {"key not a string", "{1:2}", "key must be a string at line 1 column 2"},
          {"bad escape", R"("\q")", "invalid escape at line 1 column 3"},
          {"bad hex escape", R"("\u12x4")", "invalid escape at line 1 column 7"},
          {"lone surrogate", R"("\ud800")", "unexpected end of hex escape at line 1 column 7"},
          {"control character in a string", "\"a\tb\"",
           "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
          {"bytes that are not UTF-8", "\"\xff\"", "invalid unicode code point at line 1 column 3"},
          {"leading zero", "01", "invalid number at line 1 column 2"},
          {"bare minus", "-x", "invalid number at line 1 column 2"},
          {"fraction without digits", "1.x", "invalid number at line 1 column 3"},
          {"too large", "1e400", "number out of range at line 1 column 5"},
          {"trailing comma in a list", "[1,]", "trailing comma at line 1 column 4"},
          {"trailing comma in an object", R"({"a":1,})", "trailing comma at line 1 column 8"},
          {"misspelt literal", "tx", "expected ident at line 1 column 2"},
          {"cut literal", "nul", "EOF while parsing a value at line 1 column 3"},
          {"second value", "1 2", "trailing characters at line 1 column 3"},
          {"second line", "[\n1,\n]", "trailing comma at line 3 column 1"},
      },
      read_json_document);
}

// Absent optional fields are written as explicit nulls rather than left out, and keys come out in
// the fixed order shown. Reading text that omits them gives nullopt, and writing that back
// produces the null form.
TEST(StoredCommandResultReader, ReadsWhatTheWriterWrites) {
  StoredCommandResult result{.status = "succeeded",
                             .selected_strategy = "local-json-export",
                             .external_reference = "stub-ref-d-1",
                             .normalized_errors = {},
                             .retryable = false};
  std::string text = to_json_text(result);
  EXPECT_EQ(
      text,
      R"({"status":"succeeded","selectedStrategy":"local-json-export","externalReference":"stub-ref-d-1",)"
      R"("normalizedErrors":[],"retryable":false})");
  auto back = read_stored_command_result(text);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->external_reference, "stub-ref-d-1");

  auto without_optionals =
      read_stored_command_result(R"({"status":"failed_terminal","normalizedErrors":["a","b"],)"
                                 R"("retryable":true})");
  ASSERT_TRUE(without_optionals);
  EXPECT_EQ(without_optionals->selected_strategy, std::nullopt);
  EXPECT_EQ(without_optionals->external_reference, std::nullopt);
  EXPECT_EQ(to_json_text(*without_optionals),
            R"({"status":"failed_terminal","selectedStrategy":null,"externalReference":null,)"
            R"("normalizedErrors":["a","b"],"retryable":true})");
}

// Optional fields may be absent or null, and the array form needs all five values in field order.
// base is 62 characters, so the letter after it is at column 63. In the "strategy as a number"
// row, the type error is reported even though required fields are missing, because reading stops
// at the first error.
TEST(StoredCommandResultReader, FollowsTheRecordRules) {
  const std::string base = R"({"status":"succeeded","normalizedErrors":[],"retryable":false})";
  expect_cases(
      {
          {"space and line feed after the text", base + " \n", "ok"},
          {"explicit nulls",
           R"({"status":"s","selectedStrategy":null,"externalReference":null,)"
           R"("normalizedErrors":[],"retryable":false})",
           "ok"},
          {"array form", R"(["s",null,"ref",["e"],true])", "ok"},
          {"a letter after the text", base + "x", "trailing characters at line 1 column 63"},
          {"no status", R"({"normalizedErrors":[],"retryable":false})",
           "missing field `status` at line 1 column 41"},
          {"strategy as a number", R"({"status":"s","selectedStrategy":1})",
           "invalid type: integer `1`, expected a string at line 1 column 35"},
          {"errors not a list", R"({"status":"s","normalizedErrors":"e"})",
           "invalid type: string \"e\", expected a sequence at line 1 column 37"},
          {"error text not a string", R"({"status":"s","normalizedErrors":[null]})",
           "invalid type: null, expected a string at line 1 column 39"},
          {"retry flag as text", R"({"status":"s","normalizedErrors":[],"retryable":"no"})",
           "invalid type: string \"no\", expected a boolean at line 1 column 53"},
          {"array form short", R"(["s",null])",
           "invalid length 2, expected struct StoredCommandResult with 5 elements at line 1 column 10"},
          {"payload-like letter", "x", "expected value at line 1 column 1"},
      },
      read_stored_command_result);
}

TEST(ServiceMessageWriter, WritesEveryKeyCompactlyInTableOrder) {
  HeartbeatRequest heartbeat{.agent_id = "agent \"1\"",
                             .tenant_id = "tenant\\\x01\x7f/",
                             .run_state = "ready",
                             .capabilities = {"odata", "epf", "thin-client"},
                             .schema_snapshot_id = std::nullopt};
  EXPECT_EQ(to_json_text(heartbeat),
            "{\"agentId\":\"agent \\\"1\\\"\",\"tenantId\":\"tenant\\\\\\u0001\x7f/\",\"runState\":\"ready\","
            "\"capabilities\":[\"odata\",\"epf\",\"thin-client\"],\"schemaSnapshotId\":null}");

  CommandResultSubmission submission{.command_id = "c1",
                                     .tenant_id = "t",
                                     .agent_id = "a",
                                     .status = "failed_terminal",
                                     .started_at = "10",
                                     .finished_at = "20",
                                     .selected_strategy = std::nullopt,
                                     .external_reference = std::nullopt,
                                     .normalized_errors = {"one\n", "two"},
                                     .retryable = false,
                                     .correlation_id = "r"};
  EXPECT_EQ(
      to_json_text(submission),
      R"({"commandId":"c1","tenantId":"t","agentId":"a","status":"failed_terminal","startedAt":"10",)"
      R"("finishedAt":"20","selectedStrategy":null,"externalReference":null,"normalizedErrors":["one\n","two"],)"
      R"("retryable":false,"correlationId":"r"})");
}

}  // namespace
}  // namespace velmorant
