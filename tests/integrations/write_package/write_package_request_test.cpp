/*
 * Checks deserialize_write_package_request, the reader that turns request JSON into the
 * WritePackageRequest records before any planning. One table edits a valid fixture request in a
 * single place and pins the reader's exact error text. That text shows the order in which problems
 * are reported: keys present are examined in byte order, missing keys are reported in declared
 * order, and each struct can also be read from an array in declared field order. The remaining
 * tests cover what the reader accepts: payload versions across the u8 range, object and array
 * forms giving the same plan, defaults for references and targetResourceName, enumerations written
 * as one-key objects, and field values keeping their JSON kind.
 */
#include "integrations/write_package/write_package_request.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "write_request_fixture.hpp"

namespace velmorant {
namespace {

using testing::valid_request_json;

// The parse result is dereferenced without a check, so each literal passed here must parse.
JsonValue json(std::string_view text) {
  return *parse_json(text);
}

// These accessors return references into the request so that case edits change it in place; the
// fixture's first document field, first reference and first metadata field are the ones edited.
JsonValue& document_of(JsonValue& request) {
  return request["document"];
}
JsonValue& reference_of(JsonValue& request) {
  return request["document"]["references"][0];
}
JsonValue& metadata_field_of(JsonValue& request) {
  return request["metadataObject"]["fields"][0];
}

// Describes one refused edit: shows labels the case, edit changes a fresh valid request, and
// message is the reader's whole error text.
struct ReadFailureCase {
  const char* shows;
  std::function<void(JsonValue&)> edit;
  std::string message;
};

TEST(WritePackageRequestReading, RefusesWithTheReadersMessage) {
  // Each message names the shape the reader expected: u8 for payloadVersion, a sequence for
  // references, the list of allowed keys or variants, or the exact length for array forms.
  const std::vector<ReadFailureCase> cases = {
      {"payload version above u8", [](JsonValue& r) { r["payloadVersion"] = 256u; },
       "invalid value: integer `256`, expected u8"},
      {"negative payload version", [](JsonValue& r) { r["payloadVersion"] = -1; },
       "invalid value: integer `-1`, expected u8"},
      {"payload version written as a float", [](JsonValue& r) { r["payloadVersion"] = json("1.0"); },
       "invalid type: floating point `1.0`, expected u8"},
      {"null payload version", [](JsonValue& r) { r["payloadVersion"] = nullptr; },
       "invalid type: null, expected u8"},
      {"payload version as a string", [](JsonValue& r) { r["payloadVersion"] = "1"; },
       "invalid type: string \"1\", expected u8"},
      {"null references", [](JsonValue& r) { document_of(r)["references"] = nullptr; },
       "invalid type: null, expected a sequence"},
      {"a snapshot object sent unchanged",
       [](JsonValue& r) {
         // The message names objectKind, not references, since it comes first in byte order.
         r["metadataObject"]["objectKind"] = "document";
         r["metadataObject"]["references"] = JsonValue::array();
       },
       "unknown field `objectKind`, expected one of `name`, `resourceName`, `fields`, `keys`"},
      {"approval status in another case", [](JsonValue& r) { document_of(r)["approvalStatus"] = "Approved"; },
       "unknown variant `Approved`, expected one of `approved`, `pending`, `rejected`"},
      {"unknown target kind", [](JsonValue& r) { r["targetKind"] = "odata"; },
       "unknown variant `odata`, expected `fresh-o-data` or `local-json-export`"},
      {"unknown operation", [](JsonValue& r) { r["operation"] = "upsert"; },
       "unknown variant `upsert`, expected one of `create`, `update`, `delete`, `post`"},
      {"unknown validation status", [](JsonValue& r) { document_of(r)["validationStatus"] = "ok"; },
       "unknown variant `ok`, expected one of `passed`, `failed`, `warning`"},
      {"enumeration object with a non-null value",
       [](JsonValue& r) { r["operation"] = json(R"({"create":1})"); },
       "invalid type: integer `1`, expected unit"},
      {"enumeration as an empty object", [](JsonValue& r) { r["operation"] = JsonValue::object(); },
       "invalid value: map, expected map with a single key"},
      {"enumeration as an object with two keys",
       [](JsonValue& r) { r["operation"] = json(R"({"create":null,"post":null})"); },
       "invalid value: map, expected map with a single key"},
      {"enumeration object with an unknown name",
       [](JsonValue& r) { r["operation"] = json(R"({"Create":null})"); },
       "unknown variant `Create`, expected one of `create`, `update`, `delete`, `post`"},
      {"enumeration as a number", [](JsonValue& r) { r["operation"] = 5u; },
       "invalid type: integer `5`, expected string or map"},
      {"document field without value", [](JsonValue& r) { document_of(r)["fields"][0].erase("value"); },
       "missing field `value`"},
      {"metadata object as a string", [](JsonValue& r) { r["metadataObject"] = "SalesInvoice"; },
       "invalid type: string \"SalesInvoice\", expected struct WritePackageMetadataObject"},
      {"request as a number", [](JsonValue& r) { r = 7u; },
       "invalid type: integer `7`, expected struct WritePackageRequest"},
      {"key in another case", [](JsonValue& r) { document_of(r)["DraftId"] = "x"; },
       "unknown field `DraftId`, expected one of `draftId`, `metadataSnapshotId`, `schemaHash`, "
       "`resourceName`, "
       "`approvalStatus`, `validationStatus`, `fields`, `references`, `idempotencyKey`, `correlationId`"},
      {"key with an underscore", [](JsonValue& r) { r["payload_version"] = 1; },
       "unknown field `payload_version`, expected one of `payloadVersion`, `targetKind`, `operation`, "
       "`document`, "
       "`metadataObject`"},
      {"unlisted key of a document field", [](JsonValue& r) { document_of(r)["fields"][0]["kind"] = 1; },
       "unknown field `kind`, expected `name` or `value`"},
      {"unlisted key of a reference", [](JsonValue& r) { reference_of(r)["id"] = 1; },
       "unknown field `id`, expected one of `name`, `fieldName`, `targetResourceName`, `targetKey`"},
      {"unlisted key of a metadata field", [](JsonValue& r) { metadata_field_of(r)["isNullable"] = true; },
       "unknown field `isNullable`, expected one of `name`, `typeName`, `nullable`, `isKey`, `isReference`"},
      {"two required keys missing: the first in declared order",
       [](JsonValue& r) {
         // Both keys are gone, but operation comes before document in declared order, so only
         // operation is named.
         r.erase("document");
         r.erase("operation");
       },
       "missing field `operation`"},
      {"keys examined in byte order: document before payloadVersion",
       [](JsonValue& r) {
         // Both values are bad, yet document sorts before payloadVersion, so the approvalStatus
         // error is reported and the 300 is never mentioned.
         r["payloadVersion"] = 300u;
         document_of(r)["approvalStatus"] = "maybe";
       },
       "unknown variant `maybe`, expected one of `approved`, `pending`, `rejected`"},
      {"keys examined in byte order: fields before name inside the metadata object",
       [](JsonValue& r) {
         // Here fields sorts before name, so the bad nullable inside fields is reported ahead of
         // the numeric name.
         r["metadataObject"]["name"] = 1;
         metadata_field_of(r)["nullable"] = "no";
       },
       "invalid type: string \"no\", expected a boolean"},
      {"request array of four values",
       [](JsonValue& r) {
         // The request has five fields, so an array of four fails on its length.
         r = JsonValue::array({r["payloadVersion"], r["targetKind"], r["operation"], r["document"]});
       },
       "invalid length 4, expected struct WritePackageRequest with 5 elements"},
      {"request array of six values",
       [](JsonValue& r) {
         // A sixth value is refused with a different message from the one for a short array.
         r = JsonValue::array({r["payloadVersion"], r["targetKind"], r["operation"], r["document"],
                               r["metadataObject"], nullptr});
       },
       "invalid length 6, expected fewer elements in array"},
      {"document array of seven values: references defaulted, then idempotencyKey missing",
       [](JsonValue& r) {
         // Seven values are given, but the message counts 8. The references position, which may be
         // left out, counts as read, and then the reader finds idempotencyKey missing against the
         // 10 it expects.
         JsonValue d = document_of(r);
         document_of(r) =
             JsonValue::array({d["draftId"], d["metadataSnapshotId"], d["schemaHash"], d["resourceName"],
                               d["approvalStatus"], d["validationStatus"], d["fields"]});
       },
       "invalid length 8, expected struct FinalDocumentForWrite with 10 elements"},
      {"reference array without the targetResourceName position",
       [](JsonValue& r) {
         // In the object form targetResourceName may be absent, but the array form needs its
         // position, even if it holds null.
         reference_of(r) = JsonValue::array({"Counterparty", "Counterparty_Key"});
       },
       "invalid length 2, expected struct FinalDocumentReference with 4 elements"},
      {"metadata field array one value short",
       [](JsonValue& r) {
         metadata_field_of(r) = JsonValue::array({"Ref_Key", "Edm.Guid", false, true});
       },
       "invalid length 4, expected struct WritePackageMetadataField with 5 elements"},
      {"document field array too long",
       [](JsonValue& r) {
         // Extra trailing values in an array are refused rather than ignored.
         document_of(r)["fields"][0] = JsonValue::array({"Number", "INV-7", 1});
       },
       "invalid length 3, expected fewer elements in array"},
      {"a key list element that is no string", [](JsonValue& r) { r["metadataObject"]["keys"][0] = true; },
       "invalid type: boolean `true`, expected a string"},
  };
  // Each case edits a fresh copy, and the message must match exactly.
  for (const auto& c : cases) {
    JsonValue request = valid_request_json();
    c.edit(request);
    auto read = deserialize_write_package_request(request);
    ASSERT_FALSE(read.has_value()) << c.shows;
    EXPECT_EQ(read.error(), c.message) << c.shows;
  }
}

// The reader checks only the u8 range, so 0, 2 and 255 read as given.
TEST(WritePackageRequestReading, PayloadVersionsOutsideOneStillRead) {
  for (unsigned version : {0u, 1u, 2u, 255u}) {
    JsonValue request = valid_request_json();
    request["payloadVersion"] = version;
    auto read = deserialize_write_package_request(request);
    ASSERT_TRUE(read.has_value()) << version << ": " << read.error();
    EXPECT_EQ(read->payload_version, version);
  }
}

// In the object form, string enumerations map to their variants and nested records keep their
// order; the fifth metadata field is the reference field.
TEST(WritePackageRequestReading, ReadsTheObjectFormIntoTheRecords) {
  auto read = deserialize_write_package_request(valid_request_json("local-json-export"));
  ASSERT_TRUE(read.has_value()) << read.error();
  EXPECT_EQ(read->target_kind, WriteTargetKind::local_json_export);
  EXPECT_EQ(read->operation, WriteOperation::create);
  const FinalDocumentForWrite& document = read->document;
  EXPECT_EQ(document.draft_id, "draft-7");
  EXPECT_EQ(document.correlation_id, "corr-7");
  ASSERT_EQ(document.fields.size(), 2u);
  EXPECT_EQ(document.fields[1].name, "Amount");
  ASSERT_EQ(document.references.size(), 1u);
  EXPECT_EQ(document.references[0].target_resource_name, "Catalog_Counterparties");
  ASSERT_EQ(read->metadata_object.fields.size(), 5u);
  EXPECT_TRUE(read->metadata_object.fields[4].is_reference);
  EXPECT_EQ(read->metadata_object.keys, std::vector<std::string>{"Ref_Key"});
}

// Turns every struct into an array of its values in declared field order, then plans both forms
// and compares the serialized plans.
TEST(WritePackageRequestReading, ArrayFormsReadLikeObjectForms) {
  JsonValue object_form = valid_request_json();
  JsonValue array_form = object_form;
  JsonValue& document = array_form["document"];
  JsonValue& field = document["fields"][0];
  // Inner parts are converted first, while their parents are still objects that can be indexed by
  // key.
  field = JsonValue::array({field["name"], field["value"]});
  JsonValue& reference = document["references"][0];
  reference = JsonValue::array(
      {reference["name"], reference["fieldName"], reference["targetResourceName"], reference["targetKey"]});
  JsonValue& metadata = array_form["metadataObject"];
  for (JsonValue& f : metadata["fields"]) {
    f = JsonValue::array({f["name"], f["typeName"], f["nullable"], f["isKey"], f["isReference"]});
  }
  metadata =
      JsonValue::array({metadata["name"], metadata["resourceName"], metadata["fields"], metadata["keys"]});
  // All ten document positions are filled, references included, so nothing is defaulted.
  document = JsonValue::array({document["draftId"], document["metadataSnapshotId"], document["schemaHash"],
                               document["resourceName"], document["approvalStatus"],
                               document["validationStatus"], document["fields"], document["references"],
                               document["idempotencyKey"], document["correlationId"]});
  array_form =
      JsonValue::array({array_form["payloadVersion"], array_form["targetKind"], array_form["operation"],
                        array_form["document"], array_form["metadataObject"]});

  auto from_object = testing::plan_json(object_form);
  auto from_array = testing::plan_json(array_form);
  ASSERT_TRUE(from_object.has_value());
  ASSERT_TRUE(from_array.has_value());
  EXPECT_EQ(serialize_write_plan(*from_array), serialize_write_plan(*from_object));
}

// An absent references key and an empty array both read as an empty list.
TEST(WritePackageRequestReading, ReferencesAbsentOrEmptyGiveTheEmptyList) {
  for (bool absent : {true, false}) {
    JsonValue request = valid_request_json();
    if (absent) {
      request["document"].erase("references");
    } else {
      request["document"]["references"] = JsonValue::array();
    }
    auto read = deserialize_write_package_request(request);
    ASSERT_TRUE(read.has_value()) << read.error();
    EXPECT_TRUE(read->document.references.empty());
  }
}

TEST(WritePackageRequestReading, EnumerationObjectWithNullReadsAsThatValue) {
  JsonValue request = valid_request_json();
  // A one-key object whose value is null reads as the variant its key names, just as the bare
  // string would.
  request["operation"] = json(R"({"post":null})");
  request["document"]["approvalStatus"] = json(R"({"rejected":null})");
  auto read = deserialize_write_package_request(request);
  ASSERT_TRUE(read.has_value()) << read.error();
  EXPECT_EQ(read->operation, WriteOperation::post);
  EXPECT_EQ(read->document.approval_status, WriteApprovalStatus::rejected);
}

TEST(WritePackageRequestReading, TargetResourceNameAbsentNullOrEmptyIsWrittenBack) {
  struct Case {
    const char* shows;
    std::function<void(JsonValue&)> edit;
    std::string written;
  };
  // Absent and null both read as no value and are written back as null, while an empty string
  // survives as empty; the array form with null reads like the object form.
  const std::vector<Case> cases = {
      {"absent", [](JsonValue& r) { r.erase("targetResourceName"); },
       R"({"name":"Counterparty","fieldName":"Counterparty_Key","targetResourceName":null,"targetKey":"c0a8-01"})"},
      {"null", [](JsonValue& r) { r["targetResourceName"] = nullptr; },
       R"({"name":"Counterparty","fieldName":"Counterparty_Key","targetResourceName":null,"targetKey":"c0a8-01"})"},
      {"empty", [](JsonValue& r) { r["targetResourceName"] = ""; },
       R"({"name":"Counterparty","fieldName":"Counterparty_Key","targetResourceName":"","targetKey":"c0a8-01"})"},
      {"array form with null in its position",
       [](JsonValue& r) {
         r = JsonValue::array({"Counterparty", "Counterparty_Key", nullptr, "c0a8-01"});
       },
       R"({"name":"Counterparty","fieldName":"Counterparty_Key","targetResourceName":null,"targetKey":"c0a8-01"})"},
  };
  for (const auto& c : cases) {
    JsonValue request = valid_request_json();
    // The edit is applied to the first reference itself, not to the whole request.
    c.edit(request["document"]["references"][0]);
    auto read = deserialize_write_package_request(request);
    ASSERT_TRUE(read.has_value()) << c.shows << ": " << read.error();
    std::string written;
    JsonWriter writer(written);
    serialize_final_document_reference(writer, read->document.references[0]);
    EXPECT_EQ(written, c.written) << c.shows;
  }
}

TEST(WritePackageRequestReading, FieldValuesKeepTheirJsonKind) {
  struct Case {
    const char* value;
    JsonValue::value_t kind;
    const char* written;
  };
  // Integers keep their signed or unsigned kind, 1e1 becomes a float written 10.0, and object keys
  // are written in byte order, A before b.
  const std::vector<Case> cases = {
      {"10", JsonValue::value_t::number_unsigned, "10"},
      {"-10", JsonValue::value_t::number_integer, "-10"},
      {"10.0", JsonValue::value_t::number_float, "10.0"},
      {"1e1", JsonValue::value_t::number_float, "10.0"},
      {"null", JsonValue::value_t::null, "null"},
      {R"({"b":1,"A":[true]})", JsonValue::value_t::object, R"({"A":[true],"b":1})"},
  };
  for (const auto& c : cases) {
    JsonValue request = valid_request_json();
    request["document"]["fields"][0]["value"] = json(c.value);
    auto read = deserialize_write_package_request(request);
    ASSERT_TRUE(read.has_value()) << c.value << ": " << read.error();
    const JsonValue& value = read->document.fields[0].value;
    EXPECT_EQ(value.type(), c.kind) << c.value;
    // to_compact_text shows how each kept value is written back.
    EXPECT_EQ(to_compact_text(value), c.written) << c.value;
  }
}

}  // namespace
}  // namespace velmorant
