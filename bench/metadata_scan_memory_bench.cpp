// Peak memory of one whole scan of a 16 MiB $metadata document: velmorant-invoke scans it from a
// loopback server, and the growth of its resident high-water mark over the mark it had after a first
// scan of a small publication is reported beside the document's size. That first scan loads what every
// scan uses once per process (the pages of libcurl's, ICU's and the digest's code and tables, some 3 MB),
// which is not the scan's own memory.

#include <benchmark/benchmark.h>

#include <expected>
#include <string>

#include "bench_documents.hpp"
#include "invoke_child.hpp"
#include "loopback_publication.hpp"

namespace {

using velmorant::bench::InvokeChild;
using velmorant::bench::LoopbackPublication;
using velmorant::bench::scan_line;
using velmorant::bench::status_bytes;

constexpr std::size_t kSmallDocumentBytes = 64 * 1024;

// 0: the real 1C publication grown to 16 MiB as indented; 1: the same without indentation; 2: a
// synthetic document of small catalogs, all unmapped, so every one also carries a warning (a worst case:
// its snapshot is larger than the document); 3: the real publication's schema repeated as it is; 4: small
// catalogs of three properties and a key, all published (the most objects and entity sets per byte); 5:
// catalogs to past the middle, then elements left open to the end (the most open elements per byte);
// 6 to 10: one unit repeated, each of the fewest bytes that make one record of its kind, with a reply
// under a kilobyte.
std::expected<std::string, std::string> document_for(std::int64_t shape) {
  using velmorant::bench::make_repeated_unit_document;
  if (shape == 6) return make_repeated_unit_document("", R"(<EntityType Name="&"/>)", "");
  if (shape == 7) {
    return make_repeated_unit_document(R"(<EntityType Name="Catalog_B">)", R"(<Property Name="&" Type="&"/>)",
                                       "</EntityType>");
  }
  if (shape == 8) {
    return make_repeated_unit_document("<EntityContainer>", R"(<EntitySet Name="&" EntityType="&"/>)",
                                       "</EntityContainer>");
  }
  if (shape == 9) return make_repeated_unit_document("", R"(<EntityType Name=""/>)", "");
  if (shape == 10) {
    return make_repeated_unit_document(R"(<EntityType Name="Catalog_B"><Key>)", R"(<PropertyRef Name="&"/>)",
                                       "</Key></EntityType>");
  }
  if (shape == 2) return velmorant::bench::make_small_catalogs_document();
  if (shape == 3) return velmorant::bench::make_repeated_1c_document();
  if (shape == 4) return velmorant::bench::make_published_catalogs_document();
  if (shape == 5) return velmorant::bench::make_open_elements_document();
  return velmorant::bench::make_scaled_1c_document(shape == 1);
}

void BM_ScanPeakMemory16MiB(benchmark::State& state) {
  auto document = document_for(state.range(0));
  if (!document) {
    state.SkipWithError(document.error().c_str());
    return;
  }
  const LoopbackPublication publication(std::move(*document),
                                        state.range(1) != 0 ? LoopbackPublication::Delivery::chunked
                                                            : LoopbackPublication::Delivery::declared_length);
  const LoopbackPublication small_publication(velmorant::testing::generated_edmx(kSmallDocumentBytes));

  for (auto _ : state) {
    InvokeChild child;
    if (!child.answers_health()) {
      state.SkipWithError("velmorant-invoke did not start");
      return;
    }
    child.send_line(scan_line(0, small_publication.service_root_url()));
    if (child.read_line().find("\"ok\":") == std::string::npos) {
      state.SkipWithError("the first, small scan failed");
      return;
    }
    const long baseline = status_bytes(child.pid(), "VmHWM");
    child.send_line(scan_line(1, publication.service_root_url()));
    const std::string answer = child.read_line();
    const long peak = status_bytes(child.pid(), "VmHWM");

    if (answer.find("\"ok\":") == std::string::npos) {
      state.SkipWithError(("the scan failed: " + answer.substr(0, 300)).c_str());
      return;
    }
    state.counters["document_bytes"] = static_cast<double>(publication.document().size());
    state.counters["baseline_bytes"] = static_cast<double>(baseline);
    state.counters["peak_above_baseline_bytes"] = static_cast<double>(peak - baseline);
    state.counters["peak_over_document"] =
        static_cast<double>(peak - baseline) / static_cast<double>(publication.document().size());
    state.counters["reply_bytes"] = static_cast<double>(answer.size());
    // The bound: three times the document above the baseline.
    state.counters["ours"] = static_cast<double>(peak - baseline);
    state.counters["reference"] = 3.0 * static_cast<double>(publication.document().size());
  }
}
const bool registered = [] {
  const char* shapes[] = {"1C publication, indented",
                          "1C publication, unindented",
                          "small unmapped catalogs",
                          "repeated 1C publication",
                          "small published catalogs",
                          "elements left open",
                          "self-closing entity types named &",
                          "properties named & of & in one type",
                          "entity sets named & of &",
                          "self-closing entity types of empty names",
                          "key names & in one key"};
  for (std::int64_t chunked = 0; chunked < 2; ++chunked) {
    for (std::int64_t shape = 0; shape < 11; ++shape) {
      // Sent in chunks, without a declared length, the body's buffer cannot be sized from the head.
      const std::string name = std::string("scan of 16 MiB, peak memory vs 3x document: ") + shapes[shape] +
                               (chunked ? ", chunked" : "");
      benchmark::RegisterBenchmark(name.c_str(), BM_ScanPeakMemory16MiB)
          ->Args({shape, chunked})
          ->Iterations(1)
          ->Unit(benchmark::kMillisecond);
    }
  }
  return true;
}();

}  // namespace
