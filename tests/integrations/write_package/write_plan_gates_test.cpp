/*
 * Tests the order in which write planning checks a request and the exact rejection each check
 * reports. Each case copies the fixture's valid request, applies one edit, plans it, and then
 * either expects a plan or compares a one-line summary of the serialized error. The summary holds
 * code, field, message and correlation id. Where two edits would each fail a different check, the
 * expected error shows which check runs first. The cases show this order: the secret screen, then
 * payload version, approval, validation, operation, blank identifiers, target resource segment and
 * match, and finally the metadata schema.
 */
#include "integrations/write_package/write_plan_gates.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "write_request_fixture.hpp"

namespace velmorant {
namespace {

using testing::metadata_field_json;
using testing::plan_json;
using testing::valid_request_json;

// Shared by the identifier cases, the metadata-resource cases and the schema cases.
constexpr const char* kBlankIdentifier = "A required write package identifier is empty.";
// Reported for both the document's and the metadata object's resource name; only the field differs
// between the two.
constexpr const char* kUnsafeSegment =
    "The target resource name must be a single safe OData resource segment.";
// Every screen hit expects this message with no field and a null correlation id.
constexpr const char* kSecret = "The write package request contains secret-like material.";

// Returns a reference, so an edit changes the request itself and not a copy.
JsonValue& document_of(JsonValue& request) {
  return request["document"];
}
JsonValue& metadata_of(JsonValue& request) {
  return request["metadataObject"];
}

// Writing the same name to both sides keeps the resource-match check from firing, so a case
// isolates the segment check.
void set_both_resource_names(JsonValue& request, std::string_view name) {
  document_of(request)["resourceName"] = std::string(name);
  metadata_of(request)["resourceName"] = std::string(name);
}

// code | field | message | correlation_id, as the page receives them ("-" for a key the error lacks).
std::string summary(const WritePackagePlanError& error) {
  // Summaries are compared as text, so the serializer's key presence and null values both show in
  // the expected string.
  JsonValue value = serialize_write_package_plan_error(error);
  auto text = [&](const char* key) {
    // A key the serializer leaves out prints "-", while a key present as JSON null prints "null".
    // A rule error without a field therefore reads "code | - | message | corr-7".
    if (!value.contains(key)) return std::string("-");
    return value[key].is_null() ? std::string("null") : value[key].get<std::string>();
  };
  return text("code") + " | " + text("field") + " | " + text("message") + " | " + text("correlation_id");
}

// The default "corr-7" is the fixture's correlation id, so most cases expect the id echoed back
// unchanged.
std::string failure(std::string_view code, std::string_view field, std::string_view message,
                    std::string_view correlation_id = "corr-7") {
  return std::string(code) + " | " + std::string(field) + " | " + std::string(message) + " | " +
         std::string(correlation_id);
}

// One scenario for run_cases: a label printed on failure, an edit applied to a fresh valid
// request, and the expected summary.
struct GateCase {
  const char* shows;
  std::function<void(JsonValue&)> edit;
  std::string expected;  // empty: the request plans
};

// Every case starts from its own copy of the valid request, so no edit carries over into the next
// case.
void run_cases(const std::vector<GateCase>& cases) {
  for (const auto& c : cases) {
    JsonValue request = valid_request_json();
    c.edit(request);
    auto plan = plan_json(request);
    if (c.expected.empty()) {
      // If a case that should plan is refused, the refusal's summary is printed beside the label.
      EXPECT_TRUE(plan.has_value()) << c.shows << ": " << (plan ? "" : summary(plan.error()));
      continue;
    }
    // ASSERT returns from run_cases, so an unexpected plan here skips every later case in the
    // list.
    ASSERT_FALSE(plan.has_value()) << c.shows;
    EXPECT_EQ(summary(plan.error()), c.expected) << c.shows;
  }
}

// Each case breaks two checks at once, and the expected error names the earlier check.
TEST(WritePlanGates, RunInOrderAndStopAtTheFirstFailure) {
  run_cases({
      {"the valid fixture plans", [](JsonValue&) {}, ""},
      {"payload version before approval and identifiers",
       [](JsonValue& r) {
         // Version 2 together with a pending approval and an empty draft id yields only the
         // version error, because the first failure ends planning.
         r["payloadVersion"] = 2u;
         document_of(r)["approvalStatus"] = "pending";
         document_of(r)["draftId"] = "";
       },
       failure("invalidPayloadVersion", "-", "Only write package payload version 1 is supported.")},
      {"payload version 0", [](JsonValue& r) { r["payloadVersion"] = 0u; },
       failure("invalidPayloadVersion", "-", "Only write package payload version 1 is supported.")},
      {"the screen before every gate",
       [](JsonValue& r) {
         // A screened value together with a bad version yields the secret error. The screen
         // therefore runs before the version check. The correlation id is null even though
         // "corr-7" is untouched.
         r["payloadVersion"] = 2u;
         document_of(r)["fields"][0]["value"] = "PassWord=hunter2";
       },
       failure("secretMaterialRejected", "-", kSecret, "null")},
      {"approval before validation",
       [](JsonValue& r) {
         // A rejected approval together with a failed validation reports approval.
         document_of(r)["approvalStatus"] = "rejected";
         document_of(r)["validationStatus"] = "failed";
       },
       failure("approvalRequired", "-", "The draft must be approved before a write package can be planned.")},
      {"validation warning", [](JsonValue& r) { document_of(r)["validationStatus"] = "warning"; },
       failure("validationRequired", "-",
               "The draft must have a passed validation report before write planning.")},
      {"validation before operation",
       [](JsonValue& r) {
         // A failed validation together with a delete operation reports validation.
         document_of(r)["validationStatus"] = "failed";
         r["operation"] = "delete";
       },
       failure("validationRequired", "-",
               "The draft must have a passed validation report before write planning.")},
      {"update on an otherwise valid request", [](JsonValue& r) { r["operation"] = "update"; },
       failure("unsupportedOperation", "-", "Module 3 supports only create write packages.")},
      {"post", [](JsonValue& r) { r["operation"] = "post"; },
       failure("unsupportedOperation", "-", "Module 3 supports only create write packages.")},
      {"operation before identifiers",
       [](JsonValue& r) {
         // The draft id here is a single space and would count as blank, yet the delete operation
         // is reported first.
         r["operation"] = "delete";
         document_of(r)["draftId"] = " ";
       },
       failure("unsupportedOperation", "-", "Module 3 supports only create write packages.")},
      {"identifiers before the target resource",
       [](JsonValue& r) {
         // The metadata resource name is also blank, yet the document's idempotency key is
         // reported. The document identifiers are checked before the metadata name.
         document_of(r)["idempotencyKey"] = "";
         metadata_of(r)["resourceName"] = "";
       },
       failure("invalidIdentifier", "idempotencyKey", kBlankIdentifier)},
      {"target resource before the schema",
       [](JsonValue& r) {
         // The target name differs and the key is missing from the fields. The resource mismatch
         // is reported first.
         document_of(r)["resourceName"] = "Document_Other";
         metadata_of(r)["keys"] = JsonValue::array({"Missing"});
       },
       failure("metadataMismatch", "resourceName",
               "The final document target resource does not match the metadata object.")},
  });
}

// Each pass blanks one identifier and every later one, and expects the error to name the first in
// list order.
TEST(WritePlanGates, IdentifiersAreTestedInTheirOrder) {
  const std::vector<std::string> identifiers = {"draftId",      "metadataSnapshotId", "schemaHash",
                                                "resourceName", "idempotencyKey",     "correlationId"};
  for (std::size_t i = 0; i < identifiers.size(); ++i) {
    JsonValue request = valid_request_json();
    // Blank this one and every later one: the first blank is reported.
    for (std::size_t j = i; j < identifiers.size(); ++j) {
      // Even positions get "" and odd ones get a space, a tab and an ideographic space. Empty text
      // and text made only of wide white space both count as blank. Example for i = 2: schemaHash
      // "", resourceName white space, idempotencyKey "", correlationId white space; the error
      // names schemaHash.
      document_of(request)[identifiers[j]] = j % 2 == 0 ? "" : " \t\u3000";
    }
    // correlationId is last in the list and is blanked on every pass, so each expected error
    // carries a null correlation id.
    auto plan = plan_json(request);
    ASSERT_FALSE(plan.has_value()) << identifiers[i];
    // Until the correlation id itself is blanked, the error carries it.
    EXPECT_EQ(summary(plan.error()), failure("invalidIdentifier", identifiers[i], kBlankIdentifier, "null"))
        << identifiers[i];
  }
  JsonValue request = valid_request_json();
  // A lone no-break space also counts as blank. The correlation id is left alone here, so the
  // error echoes "corr-7".
  document_of(request)["schemaHash"] = "\u00a0";
  auto plan = plan_json(request);
  ASSERT_FALSE(plan.has_value());
  EXPECT_EQ(summary(plan.error()), failure("invalidIdentifier", "schemaHash", kBlankIdentifier));
}

TEST(WritePlanGates, CorrelationIdIsTrimmedInErrorsAndKeptWholeInPlans) {
  JsonValue request = valid_request_json();
  // The value is a space, an em space, the id and a newline. It is not blank, so planning
  // succeeds, and the plan keeps the value byte for byte.
  document_of(request)["correlationId"] = " \u2003corr-7\n";
  auto plan = plan_json(request);
  ASSERT_TRUE(plan.has_value());
  EXPECT_EQ(plan->correlation_id, " \u2003corr-7\n");

  // Failing approval makes planning refuse the same request, so the error's copy of the id can be
  // compared. It arrives trimmed to "corr-7".
  document_of(request)["approvalStatus"] = "pending";
  auto refused = plan_json(request);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(
      summary(refused.error()),
      failure("approvalRequired", "-", "The draft must be approved before a write package can be planned."));
}

// A name with surrounding blanks is not blank, so it passes the identifier check and fails the
// segment check. Two full stops in a row fail while a lone one passes. Non-ASCII letters, percent
// signs, parentheses and the listed punctuation are accepted.
TEST(WritePlanGates, TargetResource) {
  run_cases({
      {"a leading blank passes the identifier gate and fails the segment gate",
       [](JsonValue& r) { set_both_resource_names(r, " Document_SalesInvoice"); },
       failure("invalidIdentifier", "resourceName", kUnsafeSegment)},
      {"a slash", [](JsonValue& r) { set_both_resource_names(r, "Document/SalesInvoice"); },
       failure("invalidIdentifier", "resourceName", kUnsafeSegment)},
      {"a question mark", [](JsonValue& r) { set_both_resource_names(r, "Document_SalesInvoice?$top=1"); },
       failure("invalidIdentifier", "resourceName", kUnsafeSegment)},
      {"a hash", [](JsonValue& r) { set_both_resource_names(r, "Document#x"); },
       failure("invalidIdentifier", "resourceName", kUnsafeSegment)},
      {"two full stops", [](JsonValue& r) { set_both_resource_names(r, "Document..x"); },
       failure("invalidIdentifier", "resourceName", kUnsafeSegment)},
      {"a backslash", [](JsonValue& r) { set_both_resource_names(r, "Document\\x"); },
       failure("invalidIdentifier", "resourceName", kUnsafeSegment)},
      {"an ampersand", [](JsonValue& r) { set_both_resource_names(r, "A&B"); },
       failure("invalidIdentifier", "resourceName", kUnsafeSegment)},
      {"an inner no-break space", [](JsonValue& r) { set_both_resource_names(r, "A\u00a0B"); },
       failure("invalidIdentifier", "resourceName", kUnsafeSegment)},
      {"an ideographic space", [](JsonValue& r) { set_both_resource_names(r, "A\u3000B"); },
       failure("invalidIdentifier", "resourceName", kUnsafeSegment)},
      {"a delete character", [](JsonValue& r) { set_both_resource_names(r, "A\x7f"); },
       failure("invalidIdentifier", "resourceName", kUnsafeSegment)},
      {"a C1 control", [](JsonValue& r) { set_both_resource_names(r, "A\u0090B"); },
       failure("invalidIdentifier", "resourceName", kUnsafeSegment)},
      {"a NUL", [](JsonValue& r) { set_both_resource_names(r, std::string("A\0B", 3)); },
       failure("invalidIdentifier", "resourceName", kUnsafeSegment)},
      {"the metadata resource checked after the document's",
       [](JsonValue& r) { metadata_of(r)["resourceName"] = "Document_SalesInvoice/"; },
       failure("invalidIdentifier", "metadataObject.resourceName", kUnsafeSegment)},
      {"a blank metadata resource gets the identifier texts",
       [](JsonValue& r) {
         // The document name has a slash and the metadata name is blank. The metadata blank is
         // reported with the identifier message, so both blank checks run before the document
         // name's segment check.
         document_of(r)["resourceName"] = "Bad/Name";
         metadata_of(r)["resourceName"] = " ";
       },
       failure("invalidIdentifier", "metadataObject.resourceName", kBlankIdentifier)},
      {"names differing in letter case",
       [](JsonValue& r) { metadata_of(r)["resourceName"] = "document_salesinvoice"; },
       failure("metadataMismatch", "resourceName",
               "The final document target resource does not match the metadata object.")},
      {"Cyrillic letters with an underscore",
       [](JsonValue& r) { set_both_resource_names(r, "Документ_Счет"); }, ""},
      {"percent sign and parentheses", [](JsonValue& r) { set_both_resource_names(r, "Doc%20(x)"); }, ""},
      {"dollar, apostrophe, plus, comma, asterisk and a lone full stop",
       [](JsonValue& r) { set_both_resource_names(r, "$a'b+c,d*e.f"); }, ""},
  });
}

TEST(WritePlanGates, MetadataSchema) {
  // Replaces the metadata fields with nullable text fields and empties the document's fields and
  // references. Only the schema checks are left that can fail.
  auto set_fields = [](JsonValue& r, std::vector<std::string> names) {
    JsonValue fields = JsonValue::array();
    for (const auto& name : names) fields.push_back(metadata_field_json(name));
    metadata_of(r)["fields"] = fields;
    document_of(r)["fields"] = JsonValue::array();
    document_of(r)["references"] = JsonValue::array();
  };
  run_cases({
      {"a duplicate is reported before a later blank name",
       [&](JsonValue& r) {
         // The duplicate "A" is reported, and its name goes in the field slot. The blank third
         // name is never reached.
         set_fields(r, {"A", "A", ""});
         metadata_of(r)["keys"] = JsonValue::array();
       },
       failure("metadataMismatch", "A", "The metadata object contains duplicate field names.")},
      {"a blank name before a later duplicate",
       [&](JsonValue& r) {
         // The blank second name is reported before the duplicate that follows it. Names are
         // checked one at a time in list order.
         set_fields(r, {"A", " ", "A"});
         metadata_of(r)["keys"] = JsonValue::array();
       },
       failure("invalidIdentifier", "metadataObject.fields.name", kBlankIdentifier)},
      {"all fields before any key",
       [&](JsonValue& r) {
         // The duplicate field B wins over the blank first key, so all fields are checked before
         // any key.
         set_fields(r, {"K", "B", "B"});
         metadata_of(r)["keys"] = JsonValue::array({"", "K"});
       },
       failure("metadataMismatch", "B", "The metadata object contains duplicate field names.")},
      {"names differing in case or white space are distinct",
       [&](JsonValue& r) {
         // "A", "a" and "A " are all accepted: field names are compared exactly, with no case
         // folding and no trimming.
         set_fields(r, {"A", "a", "A "});
         metadata_of(r)["keys"] = JsonValue::array({"A"});
       },
       ""},
      {"a blank key",
       [&](JsonValue& r) {
         set_fields(r, {"K"});
         // A tab-only key is blank.
         metadata_of(r)["keys"] = JsonValue::array({"K", "\t"});
       },
       failure("invalidIdentifier", "metadataObject.keys", kBlankIdentifier)},
      {"a repeated key",
       [&](JsonValue& r) {
         set_fields(r, {"K"});
         // A repeated key is a mismatch with its own message, and the key's name goes in the field
         // slot.
         metadata_of(r)["keys"] = JsonValue::array({"K", "K"});
       },
       failure("metadataMismatch", "K", "The metadata object contains duplicate key names.")},
      {"a key matching a field only in letter case",
       [&](JsonValue& r) {
         set_fields(r, {"Ref_Key"});
         // The key lookup against field names is case sensitive, so "ref_key" does not find
         // "Ref_Key".
         metadata_of(r)["keys"] = JsonValue::array({"ref_key"});
       },
       failure("metadataMismatch", "ref_key",
               "The metadata object contains a key that is not present as a field.")},
      {"any non-blank snapshot id and schema hash",
       [](JsonValue& r) {
         // The snapshot id and schema hash only have to be non-blank; their content is not
         // checked.
         document_of(r)["metadataSnapshotId"] = "?";
         document_of(r)["schemaHash"] = " not a hash ";
       },
       ""},
  });
}

TEST(WritePlanGates, TheScreenCoversEveryTextAndHidesWhereItHit) {
  // Every hit gives the same error with no field and a null correlation id, so the reply does not
  // show which text matched.
  const std::string secret = failure("secretMaterialRejected", "-", kSecret, "null");
  run_cases({
      {"the correlation id", [](JsonValue& r) { document_of(r)["correlationId"] = "a;b"; }, secret},
      {"the draft id", [](JsonValue& r) { document_of(r)["draftId"] = "https://u@h"; }, secret},
      {"the metadata object's name", [](JsonValue& r) { metadata_of(r)["name"] = "Bearer x"; }, secret},
      {"a metadata type name", [](JsonValue& r) { metadata_of(r)["fields"][1]["typeName"] = "token=1"; },
       secret},
      {"a key", [](JsonValue& r) { metadata_of(r)["keys"][0] = "pwd=1"; }, secret},
      {"a document field name", [](JsonValue& r) { document_of(r)["fields"][0]["name"] = "x-apikey"; },
       secret},
      {"an object key inside a field value",
       [](JsonValue& r) {
         // The screen reads object keys inside field values, not only string values.
         document_of(r)["fields"][0]["value"] = JsonValue{{"access_token", 1u}};
       },
       secret},
      {"a reference name", [](JsonValue& r) { document_of(r)["references"][0]["name"] = "Secret=x"; },
       secret},
      {"a reference target key",
       [](JsonValue& r) { document_of(r)["references"][0]["targetKey"] = "connectionstring=x"; }, secret},
      {"a reference target resource",
       [](JsonValue& r) { document_of(r)["references"][0]["targetResourceName"] = "usr=a"; }, secret},
      {"64 nested arrays around a number",
       [](JsonValue& r) {
         // Wrapping a number in 64 nested arrays is rejected with the same secret error, although
         // no text is present at all.
         JsonValue value = 1u;
         for (int i = 0; i < 64; ++i) value = JsonValue::array({value});
         document_of(r)["fields"][0]["value"] = value;
       },
       secret},
      {"numbers and booleans inside values are never text",
       [](JsonValue& r) {
         // Large and negative numbers, booleans and a null under a plain key all pass the screen.
         document_of(r)["fields"][0]["value"] = *parse_json(R"([1e300,-5,true,{"n":null}])");
       },
       ""},
  });
}

}  // namespace
}  // namespace velmorant
