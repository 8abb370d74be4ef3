// The compact writer against nlohmann's own dump over the same tree: a synthetic one, and the tree of a
// real scan reply (the 1C publication's snapshot).
#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>

#include "integrations/metadata/metadata_snapshot.hpp"
#include "integrations/metadata/metadata_snapshot_builder.hpp"
#include "support/json_parse.hpp"
#include "support/json_write.hpp"

namespace {

// Two thousand objects, each with a string, an integer, a double and an array of true, false and
// null. Because i / 7.0 is mostly not a whole number (i = 3 gives 0.428…), most ratios put
// fractional digits into the number formatting.
velmorant::JsonValue sample_tree() {
  velmorant::JsonValue objects = velmorant::JsonValue::array();
  for (int i = 0; i < 2000; ++i) {
    objects.push_back({{"name", "Catalog_Item" + std::to_string(i)},
                       {"count", i},
                       {"ratio", i / 7.0},
                       {"flags", {true, false, nullptr}}});
  }
  return objects;
}

// Null when the publication cannot be read or gives no snapshot.
velmorant::JsonValue snapshot_reply_tree() {
  // The path is built from VELMORANT_TESTDATA_DIR at compile time; binary mode hands the bytes to
  // the snapshot builder unchanged.
  std::ifstream in(
      std::string(VELMORANT_TESTDATA_DIR) + "/edmx/1c-accounting-partial-simpleodata-russian-metadata.xml",
      std::ios::binary);
  std::stringstream document;
  document << in.rdbuf();
  auto snapshot = velmorant::build_metadata_snapshot("https://host/odata/standard.odata/",
                                                     "https://host/odata/standard.odata/$metadata",
                                                     std::nullopt, std::nullopt, document.str(), 0);
  if (!snapshot) return nullptr;
  // The snapshot goes through its own writer and back through the parser, so the tree timed is the
  // one the reply's text gives.
  auto tree = velmorant::parse_json(velmorant::write_metadata_snapshot(*snapshot));
  // A failed parse returns a default JsonValue, which is null, so it trips the same is_null check
  // as a missing snapshot.
  return tree ? std::move(*tree) : velmorant::JsonValue();
}

const velmorant::JsonValue& reply_tree() {
  // A function-local static is built once, on first use, and shared by both reply benchmarks, so
  // the file read and snapshot build never fall inside a timed loop.
  static const velmorant::JsonValue tree = snapshot_reply_tree();
  return tree;
}

void compact_writer(benchmark::State& state) {
  auto tree = sample_tree();
  // DoNotOptimize keeps each returned string alive so the write cannot be dropped; the tree is
  // built once, before the loop.
  for (auto _ : state) benchmark::DoNotOptimize(velmorant::to_compact_text(tree));
}
void nlohmann_dump(benchmark::State& state) {
  auto tree = sample_tree();
  // dump() with no arguments writes compact text, the same shape the compact writer produces.
  for (auto _ : state) benchmark::DoNotOptimize(tree.dump());
}

void compact_writer_of_reply(benchmark::State& state) {
  // SkipWithError does not return, but a skipped state makes the loop below run no iterations.
  if (reply_tree().is_null()) state.SkipWithError("the publication gave no snapshot");
  for (auto _ : state) benchmark::DoNotOptimize(velmorant::to_compact_text(reply_tree()));
}
void nlohmann_dump_of_reply(benchmark::State& state) {
  if (reply_tree().is_null()) state.SkipWithError("the publication gave no snapshot");
  for (auto _ : state) benchmark::DoNotOptimize(reply_tree().dump());
}

}  // namespace

// The names share a prefix and end in /ours or /reference, pairing each writer with nlohmann's
// dump over the same tree.
BENCHMARK(compact_writer)->Name("json compact writer vs nlohmann dump/ours");
BENCHMARK(nlohmann_dump)->Name("json compact writer vs nlohmann dump/reference");
BENCHMARK(compact_writer_of_reply)->Name("json compact writer vs nlohmann dump, 1C snapshot reply/ours");
BENCHMARK(nlohmann_dump_of_reply)->Name("json compact writer vs nlohmann dump, 1C snapshot reply/reference");
