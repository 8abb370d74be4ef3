// The compact writer against nlohmann's own dump over the same tree.
#include <benchmark/benchmark.h>

#include "support/json_parse.hpp"
#include "support/json_write.hpp"

namespace {

velmorant::JsonValue sample_tree() {
  velmorant::JsonValue objects = velmorant::JsonValue::array();
  for (int i = 0; i < 2000; ++i) {
    objects.push_back({{"name", "Catalog_Item" + std::to_string(i)}, {"count", i}, {"ratio", i / 7.0},
                       {"flags", {true, false, nullptr}}});
  }
  return objects;
}

void compact_writer(benchmark::State& state) {
  auto tree = sample_tree();
  for (auto _ : state) benchmark::DoNotOptimize(velmorant::to_compact_text(tree));
}
void nlohmann_dump(benchmark::State& state) {
  auto tree = sample_tree();
  for (auto _ : state) benchmark::DoNotOptimize(tree.dump());
}

}  // namespace

BENCHMARK(compact_writer)->Name("json compact writer vs nlohmann dump/ours");
BENCHMARK(nlohmann_dump)->Name("json compact writer vs nlohmann dump/reference");
