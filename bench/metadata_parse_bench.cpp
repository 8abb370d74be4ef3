// Building a snapshot from a 16 MiB $metadata document against expat parsing the same text with empty
// handlers, and against pugixml's fastest parse of it into a tree; all run in the same binary, so the
// figures sit side by side.

#include <benchmark/benchmark.h>
#include <expat.h>

#include <pugixml.hpp>

#include <cstddef>
#include <cstring>
#include <string>

#include "bench_documents.hpp"
#include "integrations/metadata/metadata_snapshot_builder.hpp"

namespace velmorant {
namespace {

using bench::kDocumentBytes;

const std::string& metadata_document() {
  static const std::string document = bench::make_entity_types_document();
  return document;
}

const std::string& repeated_1c_document() {
  static const std::string document = bench::make_repeated_1c_document().value_or("");
  return document;
}

void build_snapshot(benchmark::State& state, const std::string& document) {
  if (document.size() != kDocumentBytes) state.SkipWithError("the test document could not be made");
  for (auto _ : state) {
    auto snapshot = build_metadata_snapshot("https://host/odata/standard.odata/",
                                            "https://host/odata/standard.odata/$metadata", std::nullopt,
                                            std::nullopt, document, 0);
    if (!snapshot) state.SkipWithError("the document gave no snapshot");
    benchmark::DoNotOptimize(snapshot);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * document.size()));
}

void XMLCALL on_start(void*, const XML_Char*, const XML_Char**) {}
void XMLCALL on_end(void*, const XML_Char*) {}
void XMLCALL on_text(void*, const XML_Char*, int) {}

void parse_with_expat(benchmark::State& state, const std::string& document) {
  if (document.size() != kDocumentBytes) state.SkipWithError("the test document could not be made");
  for (auto _ : state) {
    XML_Parser parser = XML_ParserCreate(nullptr);
    XML_SetElementHandler(parser, on_start, on_end);
    XML_SetCharacterDataHandler(parser, on_text);
    if (XML_Parse(parser, document.data(), static_cast<int>(document.size()), XML_TRUE) != XML_STATUS_OK) {
      state.SkipWithError("expat refused the document");
    }
    XML_ParserFree(parser);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * document.size()));
}

// pugixml parses in place and writes into the text, so every pass gets a fresh copy, made outside the
// timing.
void parse_with_pugixml(benchmark::State& state, const std::string& document) {
  if (document.size() != kDocumentBytes) state.SkipWithError("the test document could not be made");
  std::string copy(document.size(), '\0');
  for (auto _ : state) {
    state.PauseTiming();
    std::memcpy(copy.data(), document.data(), document.size());
    state.ResumeTiming();
    pugi::xml_document tree;
    if (!tree.load_buffer_inplace(copy.data(), copy.size(), pugi::parse_minimal)) {
      state.SkipWithError("pugixml refused the document");
    }
    benchmark::DoNotOptimize(tree);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * document.size()));
}

// The generated document holds entity types only, the worst case for the snapshot; the repeated 1C
// publication has the mix that publications carry.
void snapshot_of_entity_types(benchmark::State& state) {
  build_snapshot(state, metadata_document());
}
void expat_of_entity_types(benchmark::State& state) {
  parse_with_expat(state, metadata_document());
}
void snapshot_of_1c_publication(benchmark::State& state) {
  build_snapshot(state, repeated_1c_document());
}
void expat_of_1c_publication(benchmark::State& state) {
  parse_with_expat(state, repeated_1c_document());
}
void pugixml_of_entity_types(benchmark::State& state) {
  parse_with_pugixml(state, metadata_document());
}
void pugixml_of_1c_publication(benchmark::State& state) {
  parse_with_pugixml(state, repeated_1c_document());
}

BENCHMARK(snapshot_of_entity_types)
    ->Name("metadata snapshot vs expat, 16 MiB of entity types/ours")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(expat_of_entity_types)
    ->Name("metadata snapshot vs expat, 16 MiB of entity types/reference")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(snapshot_of_1c_publication)
    ->Name("metadata snapshot vs expat, 16 MiB of a repeated 1C publication/ours")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(expat_of_1c_publication)
    ->Name("metadata snapshot vs expat, 16 MiB of a repeated 1C publication/reference")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(snapshot_of_entity_types)
    ->Name("metadata snapshot vs pugixml parse, 16 MiB of entity types/ours")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(pugixml_of_entity_types)
    ->Name("metadata snapshot vs pugixml parse, 16 MiB of entity types/reference")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(snapshot_of_1c_publication)
    ->Name("metadata snapshot vs pugixml parse, 16 MiB of a repeated 1C publication/ours")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(pugixml_of_1c_publication)
    ->Name("metadata snapshot vs pugixml parse, 16 MiB of a repeated 1C publication/reference")
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace velmorant
