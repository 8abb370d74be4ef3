// Building a snapshot from a 16 MiB $metadata document against expat parsing the same text with empty
// handlers, and against pugixml's fastest parse of it into a tree; all run in the same binary, so the
// figures sit side by side.

#include <benchmark/benchmark.h>
#include <expat.h>

#include <pugixml.hpp>

#include <cstddef>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "integrations/metadata/metadata_snapshot_builder.hpp"

namespace velmorant {
namespace {

constexpr std::size_t kDocumentBytes = 16 * 1024 * 1024;

// One 1C-style entity type with its properties laid out one attribute per line, as publications do.
void append_entity_type(std::string& out, std::size_t index) {
  std::string name = "Catalog_Номенклатура" + std::to_string(index);
  out +=
      "      <EntityType Name=\"" + name + "\">\n        <Key>\n          <PropertyRef Name=\"Ref_Key\"/>\n";
  out += "        </Key>\n        <Property Name=\"Ref_Key\"\n                  Type=\"Edm.Guid\"\n";
  out += "                  Nullable=\"false\"/>\n";
  for (int p = 0; p < 24; ++p) {
    out += "        <Property Name=\"Реквизит" + std::to_string(p) + (p % 3 == 0 ? "_Key" : "") + "\"\n";
    out += "                  Type=\"" + std::string(p % 3 == 0 ? "Edm.Guid" : "Edm.String") + "\"\n";
    out += "                  Nullable=\"true\"/>\n";
  }
  out += "        <NavigationProperty Name=\"Parent\"\n                  Relationship=\"StandardODATA." +
         name + "_Parent\"\n                  FromRole=\"Begin\"\n                  ToRole=\"End\"/>\n";
  out += "      </EntityType>\n";
}

// A deterministic document of exactly kDocumentBytes: entity types, their entity sets, then padding
// inside a comment.
std::string make_metadata_document() {
  const std::string head =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<edmx:Edmx xmlns:edmx=\"http://schemas.microsoft.com/ado/2007/06/edmx\" Version=\"1.0\">\n"
      "  <edmx:DataServices xmlns:m=\"http://schemas.microsoft.com/ado/2007/08/dataservices/metadata\" "
      "m:DataServiceVersion=\"3.0\">\n"
      "    <Schema xmlns=\"http://schemas.microsoft.com/ado/2009/11/edm\" Namespace=\"StandardODATA\">\n";
  std::string container =
      "      <EntityContainer Name=\"EnterpriseV8\" m:IsDefaultEntityContainer=\"true\">\n";
  const std::string tail = "      </EntityContainer>\n    </Schema>\n  </edmx:DataServices>\n</edmx:Edmx>\n";
  std::string document = head;
  std::size_t index = 0;
  while (true) {
    std::string type;
    append_entity_type(type, index);
    std::string set = "        <EntitySet Name=\"Catalog_Номенклатура" + std::to_string(index) +
                      "\" EntityType=\"StandardODATA.Catalog_Номенклатура" + std::to_string(index) + "\"/>\n";
    if (document.size() + type.size() + container.size() + set.size() + tail.size() + 16 > kDocumentBytes)
      break;
    document += type;
    container += set;
    ++index;
  }
  document += container;
  std::size_t padding = kDocumentBytes - document.size() - tail.size();
  document += "<!--" + std::string(padding - 7, ' ') + "-->";
  document += tail;
  return document;
}

// A real 1C publication's schema repeated to kDocumentBytes: the mix of entity types, complex types,
// associations and function imports that publications carry (repeated types stay separate objects).
std::string make_repeated_1c_document() {
  std::ifstream in(
      std::string(VELMORANT_TESTDATA_DIR) + "/edmx/1c-accounting-partial-simpleodata-russian-metadata.xml",
      std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  const std::string original = buffer.str();
  std::size_t body_begin = original.find('>', original.find("<Schema")) + 1;
  std::size_t body_end = original.rfind("</Schema>");
  if (body_begin == 0 || body_end == std::string::npos || body_end < body_begin) return {};
  const std::string head = original.substr(0, body_begin);
  const std::string body = original.substr(body_begin, body_end - body_begin);
  const std::string tail = original.substr(body_end);
  std::string document = head;
  while (document.size() + body.size() + tail.size() + 16 <= kDocumentBytes) document += body;
  document += "<!--" + std::string(kDocumentBytes - document.size() - tail.size() - 7, ' ') + "-->";
  document += tail;
  return document;
}

const std::string& metadata_document() {
  static const std::string document = make_metadata_document();
  return document;
}

const std::string& repeated_1c_document() {
  static const std::string document = make_repeated_1c_document();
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
