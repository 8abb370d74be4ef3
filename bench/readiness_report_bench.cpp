// The readiness report over a large snapshot against reading that snapshot's JSON text into records.
#include <benchmark/benchmark.h>

#include "integrations/metadata/metadata_snapshot.hpp"
#include "integrations/readiness_report/readiness_report.hpp"
#include "support/json_parse.hpp"

namespace {

using namespace velmorant;

// 5000 objects of 40 fields each give 200,000 field records.
constexpr int kObjects = 5000;
constexpr int kFieldsPerObject = 40;

// Prefixes and kinds are both picked by i % 4, so each prefix always matches its kind: Catalog_
// with catalog, Document_ with document, and so on.
constexpr std::array<std::string_view, 4> kPrefixes{"Catalog_", "Document_", "InformationRegister_",
                                                    "AccumulationRegister_"};
constexpr std::array<ObjectKind, 4> kKinds{ObjectKind::catalog, ObjectKind::document,
                                           ObjectKind::information_register,
                                           ObjectKind::accumulation_register};

// Objects named like a large configuration: a few of them fill the roles, most match nothing.
MetadataSnapshot large_snapshot() {
  // Stems are picked by i % 8 and suffixed with i, so every name is unique. For example, i = 9
  // gives Nomenclature9, kind document, resource Document_Nomenclature9.
  const std::array<std::string_view, 8> stems{"Counterparties", "Nomenclature", "PurchaseInvoice",
                                              "Employees",      "BankAccounts", "CostItems",
                                              "Projects",       "Divisions"};
  MetadataSnapshot snapshot;
  snapshot.snapshot_id = "metadata-0123456789abcdef";
  snapshot.source = {.endpoint = "http://127.0.0.1/base/odata/standard.odata/",
                     .service_document_url = "http://127.0.0.1/base/odata/standard.odata/",
                     .metadata_url = "http://127.0.0.1/base/odata/standard.odata/$metadata",
                     .auth_ref = std::nullopt,
                     .correlation_id = std::nullopt};
  snapshot.collected_at_unix_ms = 1700000000000;
  snapshot.schema_hash = std::string(64, 'a');
  for (int i = 0; i < kObjects; ++i) {
    MetadataObject object;
    object.object_kind = kKinds[i % kKinds.size()];
    object.name = std::string(stems[i % stems.size()]) + std::to_string(i);
    object.resource_name = std::string(kPrefixes[i % kPrefixes.size()]) + object.name;
    // Ref_Key comes first as a non-nullable key and reference field, and is also listed in keys.
    object.fields.push_back({.name = "Ref_Key",
                             .type_name = "Edm.Guid",
                             .nullable = false,
                             .is_key = true,
                             .is_reference = true});
    object.keys.push_back("Ref_Key");
    // j runs from 1 to 39; j = 5, 10, …, 35 gives seven Edm.Guid fields named AttributeN_Key. With
    // Ref_Key that makes eight reference fields per object, and the other 32 are Edm.String.
    for (int j = 1; j < kFieldsPerObject; ++j) {
      const bool reference = j % 5 == 0;
      object.fields.push_back({.name = "Attribute" + std::to_string(j) + (reference ? "_Key" : ""),
                               .type_name = reference ? "Edm.Guid" : "Edm.String",
                               .is_reference = reference});
    }
    // No object is named Catalog_Owners, since every resource name ends in digits, so this target
    // matches no object; Parent points at the object's own resource.
    object.references.push_back({"Owner", "StandardODATA.Catalog_Owners"});
    object.references.push_back({"Parent", "StandardODATA." + object.resource_name});
    snapshot.objects.push_back(std::move(object));
  }
  return snapshot;
}

void readiness_report(benchmark::State& state) {
  const MetadataSnapshot snapshot = large_snapshot();
  for (auto _ : state) {
    state.PauseTiming();
    // The request copies the const snapshot, so that copy of 5000 objects is made with timing
    // paused; only building the report is measured.
    ConnectionReadinessReportRequest request{snapshot, std::nullopt};
    state.ResumeTiming();
    auto report = build_connection_readiness_report(std::move(request));
    benchmark::DoNotOptimize(report);
    state.PauseTiming();
    report = {};  // the request's snapshot is freed here, outside the timed part
    // The moved-from request is reset as well, so whatever it still holds is freed outside the
    // timed part.
    request = {};
    state.ResumeTiming();
  }
}

void read_snapshot_text(benchmark::State& state) {
  // The same snapshot is written to text once; the bytes counter reports that text's size.
  const std::string text = write_metadata_snapshot(large_snapshot());
  state.counters["bytes"] = static_cast<double>(text.size());
  for (auto _ : state) {
    // Both steps are timed, text to JSON tree and tree to records, which is the whole read of the
    // snapshot the report consumes.
    auto value = parse_json(text);
    auto snapshot = read_metadata_snapshot(*value);
    benchmark::DoNotOptimize(snapshot);
  }
}

}  // namespace

// Both names end in /ours or /reference, pairing the report with reading its snapshot.
BENCHMARK(readiness_report)
    ->Name("readiness report vs reading its snapshot/ours")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(read_snapshot_text)
    ->Name("readiness report vs reading its snapshot/reference")
    ->Unit(benchmark::kMillisecond);
