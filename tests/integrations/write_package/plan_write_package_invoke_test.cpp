/*
 * Drives the plan_write_package command through the invoke process, sending five request lines in
 * one run and checking each answer, which is found by its id. One line plans. The others show the
 * three ways a line can fail: the reader refuses the request, the args lack the request key, or
 * the planner returns a structured error. The planned answer must equal the plan built directly
 * from the same request, and its plan id must come from the digest of the artifact text it
 * carries.
 */
#include <gtest/gtest.h>

#include "support/digest.hpp"
#include "testing/invoke_process.hpp"
#include "write_request_fixture.hpp"

namespace velmorant {
namespace {

using testing::find_answer;
using testing::invoke_line;
using testing::run_invoke;
using testing::valid_request_json;

JsonValue args_with(JsonValue request) {
  return JsonValue{{"request", std::move(request)}};
}

TEST(PlanWritePackageCommand, AnswersThroughTheDispatcher) {
  JsonValue unreadable = valid_request_json();
  unreadable["document"]["fields"][0].erase("value");
  JsonValue refused = valid_request_json();
  // The blanks around the correlation id are dropped in the error answer, and a resourceName that
  // differs from the document's is refused as metadataMismatch.
  refused["document"]["correlationId"] = "  corr-7 ";
  refused["metadataObject"]["resourceName"] = "Document_Other";
  JsonValue deep = valid_request_json();
  JsonValue value = 1u;
  // A hundred arrays around one number go deeper than the screen allows, so this line is refused
  // as secret material rather than planned.
  for (int i = 0; i < 100; ++i) value = JsonValue::array({value});
  deep["document"]["fields"][0]["value"] = value;

  auto run = run_invoke({
      invoke_line(1, "plan_write_package", args_with(valid_request_json("local-json-export"))),
      invoke_line(2, "plan_write_package", args_with(unreadable)),
      invoke_line(3, "plan_write_package", JsonValue::object()),
      invoke_line(4, "plan_write_package", args_with(refused)),
      invoke_line(5, "plan_write_package", args_with(deep)),
  });
  // Failed lines are answers, not process failures, so the run still exits with status 0.
  EXPECT_EQ(run.exit_status, 0) << run.standard_error;

  // The expected text is built by planning the same request directly, so the dispatcher may add
  // nothing but the id and ok wrapper.
  auto expected_plan = testing::plan_json(valid_request_json("local-json-export"));
  ASSERT_TRUE(expected_plan.has_value());
  const std::string planned = find_answer(run, 1);
  EXPECT_EQ(planned, R"({"id":1,"ok":)" + serialize_write_plan(*expected_plan) + "}");
  // The plan id is the digest of exactly the artifact bytes sent.
  const std::string marker = R"(,"artifact":)";
  auto at = planned.find(marker);
  ASSERT_NE(at, std::string::npos);
  // The artifact text runs from just after the marker to the end, less two characters: the closing
  // brace of the plan object and the closing brace of the answer.
  std::string artifact = planned.substr(at + marker.size(), planned.size() - at - marker.size() - 2);
  // The planId must be the first key and must equal write-plan- followed by the first 16 hex
  // digits of the SHA-256 of that exact text.
  EXPECT_TRUE(planned.starts_with(R"({"id":1,"ok":{"planId":"write-plan-)" +
                                  hex_digest(sha256(artifact)).substr(0, 16) + "\""));

  EXPECT_EQ(
      find_answer(run, 2),
      R"({"id":2,"err":"invalid args `request` for command `plan_write_package`: missing field `value`"})");
  // With no request key at all, the dispatcher's own message uses the same prefix as a reader
  // error.
  EXPECT_EQ(
      find_answer(run, 3),
      R"({"id":3,"err":"invalid args `request` for command `plan_write_package`: command plan_write_package )"
      R"(missing required key request"})");
  EXPECT_EQ(
      find_answer(run, 4),
      R"({"id":4,"err":{"code":"metadataMismatch","correlation_id":"corr-7","field":"resourceName",)"
      R"("message":"The final document target resource does not match the metadata object.",)"
      R"("remediation":"Rebuild the final draft against the active metadata snapshot before planning a write.",)"
      R"("retryable":false}})");
  // This error carries no field key, and its correlation_id is null.
  EXPECT_EQ(
      find_answer(run, 5),
      R"({"id":5,"err":{"code":"secretMaterialRejected","correlation_id":null,)"
      R"("message":"The write package request contains secret-like material.",)"
      R"("remediation":"Remove credentials, tokens, endpoints with userinfo, and raw connection strings before )"
      R"(planning.","retryable":false}})");
}

}  // namespace
}  // namespace velmorant
