#include "integrations/write_package/output_mapping.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "write_request_fixture.hpp"

namespace velmorant {
namespace {

using testing::metadata_field_json;
using testing::plan_json;
using testing::valid_request_json;

JsonValue& document_of(JsonValue& request) {
  return request["document"];
}
JsonValue& metadata_of(JsonValue& request) {
  return request["metadataObject"];
}
JsonValue& fields_of(JsonValue& request) {
  return request["document"]["fields"];
}
JsonValue& references_of(JsonValue& request) {
  return request["document"]["references"];
}

JsonValue reference_json(std::string_view field_name, std::string_view target_key) {
  return JsonValue{
      {"name", "Ref"}, {"fieldName", std::string(field_name)}, {"targetKey", std::string(target_key)}};
}

std::string summary(const WritePackagePlanError& error) {
  JsonValue value = serialize_write_package_plan_error(error);
  return value["code"].get<std::string>() + " | " + value["field"].get<std::string>() + " | " +
         value["message"].get<std::string>() + " | " + value["correlation_id"].get<std::string>();
}

struct MappingCase {
  const char* shows;
  std::function<void(JsonValue&)> edit;
  std::string expected;  // empty: the request plans
};

constexpr const char* kUnknownDocumentField =
    "The final document contains a field that is not present in the metadata object.";
constexpr const char* kUnknownReferenceField =
    "The final document contains a reference field that is not present in metadata.";
constexpr const char* kNotAReference = "The reference output field is not marked as a reference in metadata.";
constexpr const char* kDuplicate = "The final document maps more than one value to the same output field.";
constexpr const char* kMissing = "The final document is missing a non-nullable metadata field.";
constexpr const char* kNull = "The final document contains null for a non-nullable metadata field.";

TEST(WriteOutputMapping, FieldsReferencesAndRequiredFields) {
  const std::vector<MappingCase> cases = {
      {"a document field matching only in letter case",
       [](JsonValue& r) { fields_of(r)[0]["name"] = "number"; },
       std::string("unknownField | number | ") + kUnknownDocumentField + " | corr-7"},
      {"no metadata fields: the first document field fails",
       [](JsonValue& r) {
         metadata_of(r)["fields"] = JsonValue::array();
         metadata_of(r)["keys"] = JsonValue::array();
       },
       std::string("unknownField | Number | ") + kUnknownDocumentField + " | corr-7"},
      {"no metadata fields and no document fields: the first reference fails",
       [](JsonValue& r) {
         metadata_of(r)["fields"] = JsonValue::array();
         metadata_of(r)["keys"] = JsonValue::array();
         fields_of(r) = JsonValue::array();
       },
       std::string("unknownField | Counterparty_Key | ") + kUnknownReferenceField + " | corr-7"},
      {"a document field error wins over a reference error",
       [](JsonValue& r) {
         references_of(r)[0]["fieldName"] = "Nowhere_Key";
         fields_of(r).push_back({{"name", "Unknown"}, {"value", 1u}});
       },
       std::string("unknownField | Unknown | ") + kUnknownDocumentField + " | corr-7"},
      {"an empty document fails on the first required field in byte order",
       [](JsonValue& r) {
         fields_of(r) = JsonValue::array();
         references_of(r) = JsonValue::array();
       },
       std::string("missingRequiredField | Amount | ") + kMissing + " | corr-7"},
      {"null for a required field", [](JsonValue& r) { fields_of(r)[0]["value"] = nullptr; },
       std::string("missingRequiredField | Number | ") + kNull + " | corr-7"},
      {"null for a nullable field and for a non-nullable key field",
       [](JsonValue& r) {
         fields_of(r).push_back({{"name", "Comment"}, {"value", nullptr}});
         fields_of(r).push_back({{"name", "Ref_Key"}, {"value", nullptr}});
       },
       ""},
      {"empty string, empty array, false and 0 all count as values",
       [](JsonValue& r) {
         fields_of(r)[0]["value"] = "";
         fields_of(r)[1]["value"] = 0u;
         metadata_of(r)["fields"].push_back(metadata_field_json("Flag", {.nullable = false}));
         metadata_of(r)["fields"].push_back(metadata_field_json("Lines", {.nullable = false}));
         fields_of(r).push_back({{"name", "Flag"}, {"value", false}});
         fields_of(r).push_back({{"name", "Lines"}, {"value", JsonValue::array()}});
       },
       ""},
      {"a reference to a field named *_Key that is not marked as a reference",
       [](JsonValue& r) { metadata_of(r)["fields"][4]["isReference"] = false; }, ""},
      {"a reference to a field ending in _key, not marked",
       [](JsonValue& r) {
         metadata_of(r)["fields"].push_back(metadata_field_json("Owner_key"));
         references_of(r).push_back(reference_json("Owner_key", "o-1"));
       },
       std::string("metadataMismatch | Owner_key | ") + kNotAReference + " | corr-7"},
      {"a reference to a marked field of any name",
       [](JsonValue& r) {
         metadata_of(r)["fields"].push_back(metadata_field_json("Owner", {.is_reference = true}));
         references_of(r).push_back(reference_json("Owner", "o-1"));
       },
       ""},
      {"a blank target key", [](JsonValue& r) { references_of(r)[0]["targetKey"] = " \u00a0"; },
       "invalidIdentifier | Counterparty_Key | A reference target key cannot be empty. | corr-7"},
      {"two references with one field name",
       [](JsonValue& r) { references_of(r).push_back(reference_json("Counterparty_Key", "c-2")); },
       std::string("duplicateField | Counterparty_Key | ") + kDuplicate + " | corr-7"},
      {"a reference after a document field of the same name",
       [](JsonValue& r) {
         fields_of(r).push_back({{"name", "Counterparty_Key"}, {"value", "c-0"}});
       },
       std::string("duplicateField | Counterparty_Key | ") + kDuplicate + " | corr-7"},
      {"two document fields of one name",
       [](JsonValue& r) {
         fields_of(r).push_back({{"name", "Number"}, {"value", "INV-8"}});
       },
       std::string("duplicateField | Number | ") + kDuplicate + " | corr-7"},
      {"a document field may give a reference field any value",
       [](JsonValue& r) {
         references_of(r) = JsonValue::array();
         fields_of(r).push_back({{"name", "Counterparty_Key"}, {"value", JsonValue{{"Ref", 5u}}}});
       },
       ""},
      {"a trimmed correlation id in the error",
       [](JsonValue& r) {
         document_of(r)["correlationId"] = "\tcorr-7 ";
         fields_of(r)[0]["name"] = "Nope";
       },
       std::string("unknownField | Nope | ") + kUnknownDocumentField + " | corr-7"},
  };
  for (const auto& c : cases) {
    JsonValue request = valid_request_json();
    c.edit(request);
    auto plan = plan_json(request);
    if (c.expected.empty()) {
      EXPECT_TRUE(plan.has_value()) << c.shows << ": " << (plan ? "" : summary(plan.error()));
      continue;
    }
    ASSERT_FALSE(plan.has_value()) << c.shows;
    EXPECT_EQ(summary(plan.error()), c.expected) << c.shows;
  }
}

TEST(WriteOutputMapping, TheMapHoldsNamesInByteOrderAndReferenceKeysUnchanged) {
  JsonValue request = valid_request_json();
  metadata_of(request)["fields"] =
      JsonValue::array({metadata_field_json("b"), metadata_field_json("A"), metadata_field_json("a"),
                        metadata_field_json("Z_Key"), metadata_field_json("\xD0\x98\xD0\xBC\xD1\x8F")});
  metadata_of(request)["keys"] = JsonValue::array();
  fields_of(request) =
      *parse_json(R"([{"name":"b","value":1.0},{"name":"Имя","value":"x"},{"name":"a","value":-1},
                                      {"name":"A","value":{"y":[1],"x":null}}])");
  references_of(request) = JsonValue::array({JsonValue{
      {"name", "Z"}, {"fieldName", "Z_Key"}, {"targetResourceName", nullptr}, {"targetKey", "  k-1 "}}});
  WritePackageRequest read = testing::read_request(request);
  auto outputs = map_document_outputs(read, build_metadata_field_index(read.metadata_object));
  ASSERT_TRUE(outputs.has_value());
  EXPECT_EQ(to_json_text(*outputs), R"({"A":{"x":null,"y":[1]},"Z_Key":"  k-1 ","a":-1,"b":1.0,"Имя":"x"})");
}

TEST(WriteOutputMapping, RequiredFieldsAreWalkedInNameOrder) {
  MetadataFieldIndex index;
  for (const char* name : {"c", "B", "a"}) index.emplace(name, WritePackageMetadataField{name, "Edm.String"});
  OutputFieldMap outputs{{"a", JsonValue(nullptr)}};
  auto checked = check_required_fields(index, outputs, "id");
  ASSERT_FALSE(checked.has_value());
  EXPECT_EQ(summary(checked.error()), std::string("missingRequiredField | B | ") + kMissing + " | id");
  outputs["B"] = 1u;
  checked = check_required_fields(index, outputs, "id");
  ASSERT_FALSE(checked.has_value());
  EXPECT_EQ(summary(checked.error()), std::string("missingRequiredField | a | ") + kNull + " | id");
}

}  // namespace
}  // namespace velmorant
