/*
 * Shared fixture for the write-planning tests. It builds a request that plans as JSON, makes
 * metadata field entries, and runs JSON through deserialize_write_package_request and then
 * plan_write_package. It also renders rejections as compact text.
 */
#pragma once

#include <gtest/gtest.h>

#include <expected>
#include <string>
#include <string_view>

#include "integrations/write_package/write_package_planner.hpp"
#include "support/json_parse.hpp"

namespace velmorant::testing {

// A request that plans: one document field per required metadata field, one reference, a nullable field
// left out and a key field that the document does not give.
inline JsonValue valid_request_json(std::string_view target_kind = "fresh-o-data") {
  auto parsed = parse_json(R"({
    "payloadVersion": 1,
    "targetKind": "fresh-o-data",
    "operation": "create",
    "document": {
      "draftId": "draft-7",
      "metadataSnapshotId": "metadata-0123456789abcdef",
      "schemaHash": "5f1c",
      "resourceName": "Document_SalesInvoice",
      "approvalStatus": "approved",
      "validationStatus": "passed",
      "fields": [{"name": "Number", "value": "INV-7"}, {"name": "Amount", "value": 1250.5}],
      "references": [{"name": "Counterparty", "fieldName": "Counterparty_Key",
                      "targetResourceName": "Catalog_Counterparties", "targetKey": "c0a8-01"}],
      "idempotencyKey": "idem-7",
      "correlationId": "corr-7"
    },
    "metadataObject": {
      "name": "SalesInvoice",
      "resourceName": "Document_SalesInvoice",
      "fields": [
        {"name": "Ref_Key", "typeName": "Edm.Guid", "nullable": false, "isKey": true, "isReference": false},
        {"name": "Number", "typeName": "Edm.String", "nullable": false, "isKey": false, "isReference": false},
        {"name": "Amount", "typeName": "Edm.Decimal", "nullable": false, "isKey": false, "isReference": false},
        {"name": "Comment", "typeName": "Edm.String", "nullable": true, "isKey": false, "isReference": false},
        {"name": "Counterparty_Key", "typeName": "Edm.Guid", "nullable": false, "isKey": false,
         "isReference": true}
      ],
      "keys": ["Ref_Key"]
    }
  })");
  JsonValue request = std::move(*parsed);
  // Only targetKind is overwritten, so the same document and metadata serve both the OData and the
  // export target.
  request["targetKind"] = std::string(target_kind);
  return request;
}

// A text field unless a test says otherwise.
struct MetadataFieldFlags {
  // Defaults give a nullable, non-key, non-reference field, which a document may leave out.
  bool nullable = true;
  bool is_key = false;
  bool is_reference = false;
};

inline JsonValue metadata_field_json(std::string_view name, MetadataFieldFlags flags = {}) {
  return JsonValue{{"name", std::string(name)},
                   {"typeName", "Edm.String"},
                   {"nullable", flags.nullable},
                   {"isKey", flags.is_key},
                   {"isReference", flags.is_reference}};
}

inline WritePackageRequest read_request(const JsonValue& json) {
  // A request that does not deserialize records a non-fatal test failure with the reader's
  // message. The default WritePackageRequest is then planned, so the caller still gets a result to
  // check.
  auto request = deserialize_write_package_request(json);
  EXPECT_TRUE(request.has_value()) << request.error();
  return request ? std::move(*request) : WritePackageRequest{};
}

inline std::expected<WritePlan, WritePackagePlanError> plan_json(const JsonValue& json) {
  return plan_write_package(read_request(json));
}

// The rejection value as the page receives it: compact text, keys in byte order.
inline std::string error_text(const WritePackagePlanError& error) {
  // Compact serialization keeps the byte-order key layout that the error tests compare against.
  return to_compact_text(serialize_write_package_plan_error(error));
}

}  // namespace velmorant::testing
