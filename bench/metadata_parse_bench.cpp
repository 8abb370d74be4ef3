// The scan's whole command body from the fetched 16 MiB $metadata on (the UTF-8 check, the snapshot and
// its reply text) against the floor (pugixml's minimal parse, SHA-256 of as many bytes as the objects'
// text, the reply's bytes written into a kept buffer), against expat parsing the same text with empty
// handlers, and against pugixml's minimal parse alone; all in one binary, so the figures sit side by side.

#include <benchmark/benchmark.h>
#include <expat.h>

#include <pugixml.hpp>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <limits>
#include <optional>
#include <string>

#include "bench_documents.hpp"
#include "integrations/metadata/metadata_scan.hpp"
#include "integrations/metadata/metadata_snapshot_builder.hpp"
#include "scan_floor.hpp"
#include "testing/crowded_names.hpp"

namespace velmorant {
namespace {

using bench::kDocumentBytes;

const MetadataSource& scan_source() {
  static const MetadataSource source =
      scanned_metadata_source("https://host/odata/standard.odata/",
                              "https://host/odata/standard.odata/$metadata", std::nullopt, std::nullopt);
  return source;
}

// The generated entity types of two dozen properties are the worst case for the snapshot's records, the
// small unmapped catalogs for the reply's size; the repeated 1C publication has the mix that publications
// carry.
const std::string& entity_types_document() {
  static const std::string document = bench::make_entity_types_document();
  return document;
}
const std::string& repeated_1c_document() {
  static const std::string document = bench::make_repeated_1c_document().value_or("");
  return document;
}
const std::string& small_catalogs_document() {
  static const std::string document = bench::make_small_catalogs_document();
  return document;
}

// Entity sets whose names crowd the first slots of a table under std::hash, and the same document with
// names in a row: the index must cost the first no more than the second.
const std::string& crowded_entity_sets_document() {
  static const std::string document = testing::entity_sets_document(kDocumentBytes, true);
  return document;
}
const std::string& consecutive_entity_sets_document() {
  static const std::string document = testing::entity_sets_document(kDocumentBytes, false);
  return document;
}

// The body is consumed, so each pass gets a fresh copy, made outside the timing; the previous reply goes
// there too, since the user has it by then.
void scan_command_body(benchmark::State& state, const std::string& document) {
  if (document.size() + 64 < kDocumentBytes) state.SkipWithError("the test document could not be made");
  // One scan first, untimed, as the floor builds its buffers before it is timed: later scans find the
  // heap's pages where the first one left them.
  auto warm_up = metadata_reply_from_body(scan_source(), document);
  std::string reply = warm_up ? std::move(*warm_up) : std::string();
  for (auto _ : state) {
    state.PauseTiming();
    std::string().swap(reply);
    std::string body = document;
    state.ResumeTiming();
    auto answered = metadata_reply_from_body(scan_source(), std::move(body));
    if (!answered) {
      state.SkipWithError("the document gave no reply");
      break;
    }
    reply = std::move(*answered);
  }
  state.counters["reply_bytes"] = static_cast<double>(reply.size());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * document.size()));
}

// The floor writes a real reply of the document and hashes as many bytes as its objects take; both are
// measured once, outside the timing.
void scan_floor(benchmark::State& state, const std::string& document) {
  if (document.size() != kDocumentBytes) state.SkipWithError("the test document could not be made");
  auto reply = metadata_reply_from_body(scan_source(), document);
  const std::optional<std::size_t> objects_bytes =
      reply ? bench::objects_text_size(*reply) : std::optional<std::size_t>{};
  if (!objects_bytes) {
    state.SkipWithError("the document gave no reply with objects");
    return;
  }
  bench::ScanFloor floor(std::move(*reply), *objects_bytes);
  std::string copy(document.size(), '\0');
  for (auto _ : state) {
    state.PauseTiming();
    std::memcpy(copy.data(), document.data(), document.size());
    state.ResumeTiming();
    auto written = floor.answer(copy.data(), copy.size());
    if (!written) {
      state.SkipWithError("pugixml refused the document");
      break;
    }
    benchmark::DoNotOptimize(written->data());
  }
  state.counters["reply_bytes"] = static_cast<double>(floor.reply_bytes());
  state.counters["objects_bytes"] = static_cast<double>(floor.objects_bytes());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * document.size()));
}

// Ours and the floor in turns, seven timed rounds after an untimed one, the best of each side: a moment
// of load on the machine falls on both alike, as in the comparison through the harness.
void body_and_floor_in_turns(benchmark::State& state, const std::string& document) {
  auto first = metadata_reply_from_body(scan_source(), document);
  const std::optional<std::size_t> objects_bytes =
      first ? bench::objects_text_size(*first) : std::optional<std::size_t>{};
  if (document.size() != kDocumentBytes || !objects_bytes) {
    state.SkipWithError("the document gave no reply with objects");
    return;
  }
  bench::ScanFloor floor(std::move(*first), *objects_bytes);
  std::string copy(document.size(), '\0');
  auto milliseconds = [](auto&& step) {
    const auto start = std::chrono::steady_clock::now();
    step();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  };
  constexpr int kRounds = 7;
  for (auto _ : state) {
    double best_ours = std::numeric_limits<double>::infinity();
    double best_floor = best_ours;
    std::string reply;
    for (int round = 0; round <= kRounds; ++round) {
      std::string().swap(reply);
      std::string body = document;
      const double ours = milliseconds([&] {
        auto answered = metadata_reply_from_body(scan_source(), std::move(body));
        if (answered) reply = std::move(*answered);
      });
      std::memcpy(copy.data(), document.data(), document.size());
      const double floor_ms =
          milliseconds([&] { benchmark::DoNotOptimize(floor.answer(copy.data(), copy.size())); });
      if (round == 0) continue;  // both sides' first round touches their pages
      best_ours = std::min(best_ours, ours);
      best_floor = std::min(best_floor, floor_ms);
    }
    state.counters["ours"] = best_ours;
    state.counters["reference"] = best_floor;
  }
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

// Each pair runs its own "ours" beside its reference, so each ratio comes from neighbouring runs.
const bool registered = [] {
  struct Shape {
    const char* name;
    const std::string& (*document)();
  };
  struct Yardstick {
    const char* name;
    void (*run)(benchmark::State&, const std::string&);
  };
  const Shape shapes[] = {{"16 MiB of a repeated 1C publication", repeated_1c_document},
                          {"16 MiB of small unmapped catalogs", small_catalogs_document},
                          {"16 MiB of entity types", entity_types_document}};
  const Yardstick yardsticks[] = {
      {"floor", scan_floor}, {"pugixml parse", parse_with_pugixml}, {"expat", parse_with_expat}};
  for (const Yardstick& yardstick : yardsticks) {
    for (const Shape& shape : shapes) {
      const std::string what = std::string("scan command body vs ") + yardstick.name + ", " + shape.name;
      auto document = shape.document;
      benchmark::RegisterBenchmark((what + "/ours").c_str(), [document](benchmark::State& state) {
        scan_command_body(state, document());
      })->Unit(benchmark::kMillisecond);
      benchmark::RegisterBenchmark((what + "/reference").c_str(), [document, run = yardstick.run](
                                                                      benchmark::State& state) {
        run(state, document());
      })->Unit(benchmark::kMillisecond);
    }
  }
  benchmark::RegisterBenchmark(
      "scan command body, 16 MiB of entity sets: names crowding one hash's slots vs names in a row/ours",
      [](benchmark::State& state) { scan_command_body(state, crowded_entity_sets_document()); })
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark(
      "scan command body, 16 MiB of entity sets: names crowding one hash's slots vs names in a row/reference",
      [](benchmark::State& state) { scan_command_body(state, consecutive_entity_sets_document()); })
      ->Unit(benchmark::kMillisecond);
  for (const Shape& shape : shapes) {
    auto document = shape.document;
    benchmark::RegisterBenchmark(
        (std::string("scan command body vs floor in turns, ms, best of 7: ") + shape.name).c_str(),
        [document](benchmark::State& state) { body_and_floor_in_turns(state, document()); })
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
  }
  return true;
}();

}  // namespace
}  // namespace velmorant
