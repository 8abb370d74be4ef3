#pragma once

// Small snapshot builders for the readiness tests: only what a case needs, everything else empty.

#include <string>
#include <vector>

#include "integrations/metadata/metadata_snapshot.hpp"

namespace velmorant::testing {

inline MetadataField plain_field(std::string name, std::string type_name = "Edm.String") {
  return {.name = std::move(name), .type_name = std::move(type_name)};
}

inline MetadataField reference_field(std::string name, std::string type_name = "Edm.Guid") {
  return {.name = std::move(name), .type_name = std::move(type_name), .is_reference = true};
}

inline MetadataField key_field(std::string name) {
  return {.name = std::move(name),
          .type_name = "Edm.Guid",
          .nullable = false,
          .is_key = true,
          .is_reference = true};
}

// The short name is the part after the first "_", as a scan gives it.
inline MetadataObject make_object(ObjectKind kind, std::string resource_name,
                                  std::vector<MetadataField> fields = {},
                                  std::vector<MetadataReference> references = {},
                                  std::vector<std::string> keys = {}) {
  MetadataObject object;
  auto cut = resource_name.find('_');
  object.name = cut == std::string::npos ? resource_name : resource_name.substr(cut + 1);
  object.resource_name = std::move(resource_name);
  object.object_kind = kind;
  object.fields = std::move(fields);
  object.keys = std::move(keys);
  object.references = std::move(references);
  return object;
}

inline MetadataSnapshot make_snapshot(std::vector<MetadataObject> objects) {
  MetadataSnapshot snapshot;
  snapshot.snapshot_id = "metadata-0123456789abcdef";
  snapshot.source = {"http://127.0.0.1:8080/base/odata/standard.odata/",
                     "http://127.0.0.1:8080/base/odata/standard.odata/",
                     "http://127.0.0.1:8080/base/odata/standard.odata/$metadata", std::nullopt, std::nullopt};
  snapshot.collected_at_unix_ms = 1700000000000;
  snapshot.schema_hash = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
  snapshot.objects = std::move(objects);
  return snapshot;
}

// A publication in which every one of the 27 checks is found.
inline std::vector<MetadataObject> complete_publication() {
  return {
      make_object(ObjectKind::catalog, "Catalog_Counterparties",
                  {key_field("Ref_Key"), plain_field("Description"), plain_field("Code"), plain_field("INN"),
                   plain_field("KPP")},
                  {}, {"Ref_Key"}),
      make_object(ObjectKind::catalog, "Catalog_Nomenclature",
                  {key_field("Ref_Key"), plain_field("Description"), plain_field("Code")},
                  {{"BaseUnit", "StandardODATA.Catalog_Units"}}, {"Ref_Key"}),
      make_object(ObjectKind::catalog, "Catalog_Units",
                  {key_field("Ref_Key"), plain_field("ConversionRatio")}, {}, {"Ref_Key"}),
      make_object(ObjectKind::document, "Document_PurchaseInvoice",
                  {key_field("Ref_Key"), plain_field("Number"), plain_field("Date", "Edm.DateTime"),
                   plain_field("DocumentAmount", "Edm.Double"), plain_field("VATAmount", "Edm.Double")},
                  {{"Contract", "StandardODATA.Catalog_Contracts"},
                   {"Counterparty", "StandardODATA.Catalog_Counterparties"},
                   {"Organization", "StandardODATA.Catalog_Organizations"},
                   {"Warehouse", "StandardODATA.Catalog_Warehouses"}},
                  {"Ref_Key"}),
  };
}

}  // namespace velmorant::testing
