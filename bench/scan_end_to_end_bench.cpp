// A 16 MiB scan as the user waits for it: from the first byte of the request line written to
// velmorant-invoke to the last of its answer line read, both documents served on loopback. Set against the
// floor peer (floor_peer.cpp: libcurl into kept buffers, pugixml's minimal parse, SHA-256 of the objects'
// size, an answer line of the harness's size) timed the same way, and two scans at once in one harness
// against one alone. Best of seven each, the two sides taking turns so that a busy moment of the machine
// falls on both.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <expected>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bench_documents.hpp"
#include "invoke_child.hpp"
#include "loopback_publication.hpp"
#include "scan_floor.hpp"

namespace velmorant::bench {
namespace {

constexpr int kRounds = 7;

struct Shape {
  const char* name;
  std::expected<std::string, std::string> (*make)();
};

const Shape kShapes[] = {
    {"16 MiB of a repeated 1C publication", make_repeated_1c_document},
    {"16 MiB of small unmapped catalogs",
     [] { return std::expected<std::string, std::string>(make_small_catalogs_document()); }},
};

// The fastest and the slowest of the rounds, in milliseconds.
struct Rounds {
  double best = std::numeric_limits<double>::infinity();
  double slowest = 0;

  void add(double ms) {
    best = std::min(best, ms);
    slowest = std::max(slowest, ms);
  }
};

// The best and slowest of each side over kRounds rounds in turns, or nullopt once either side fails.
template <class Ours, class Reference>
std::optional<std::pair<Rounds, Rounds>> in_turns(Ours ours, Reference reference) {
  std::pair<Rounds, Rounds> rounds;
  for (int round = 0; round < kRounds; ++round) {
    const std::optional<double> first = ours();
    const std::optional<double> second = reference();
    if (!first || !second) return std::nullopt;
    rounds.first.add(*first);
    rounds.second.add(*second);
  }
  return rounds;
}

void report_rounds(benchmark::State& state, const Rounds& ours, const Rounds& reference) {
  state.counters["ours_slowest"] = ours.slowest;
  state.counters["reference_slowest"] = reference.slowest;
  state.counters["ours"] = ours.best;
  state.counters["reference"] = reference.best;
}

// Milliseconds from writing the lines to reading as many answers, or nullopt when an answer fails
// `answered_well` (which looks at the answer's head only, so it costs the timing nothing that grows).
std::optional<double> timed_answers(InvokeChild& child, const std::vector<std::string>& lines,
                                    const std::function<bool(std::string_view)>& answered_well) {
  const auto start = std::chrono::steady_clock::now();
  for (const std::string& line : lines) child.send_line(line);
  bool all_expected = true;
  for (std::size_t i = 0; i < lines.size(); ++i)
    all_expected = answered_well(child.next_line()) && all_expected;
  const auto end = std::chrono::steady_clock::now();
  if (!all_expected) return std::nullopt;
  return std::chrono::duration<double, std::milli>(end - start).count();
}

// A scan's answer line as the harness writes it: {"id":<id>,"ok":<reply>}.
bool scan_succeeded(std::string_view answer) {
  return answer.starts_with("{\"id\":") && answer.substr(0, 16).find(",\"ok\":") != std::string_view::npos;
}

// The reply inside an answer line, or nothing when the line is not a success.
std::string_view reply_of(std::string_view answer) {
  const std::size_t ok = answer.substr(0, 16).find(",\"ok\":");
  if (!answer.starts_with("{\"id\":") || ok == std::string_view::npos || !answer.ends_with('}')) return {};
  const std::size_t begin = ok + 6;
  return answer.substr(begin, answer.size() - begin - 1);
}

std::optional<LoopbackPublication> publish(benchmark::State& state, const Shape& shape) {
  auto document = shape.make();
  if (!document) {
    state.SkipWithError(document.error().c_str());
    return std::nullopt;
  }
  return std::optional<LoopbackPublication>(std::in_place, std::move(*document));
}

void scan_versus_floor_peer(benchmark::State& state, const Shape& shape) {
  const auto publication = publish(state, shape);
  if (!publication) return;
  for (auto _ : state) {
    InvokeChild harness;
    InvokeChild peer(VELMORANT_FLOOR_PEER_PATH);
    if (!harness.answers_health() || !peer.started()) {
      state.SkipWithError("velmorant-invoke or the floor peer did not start");
      return;
    }
    // A first scan on each side, untimed: it sizes the peer's answer and grows every kept buffer.
    const std::vector<std::string> scan = {scan_line(1, publication->service_root_url())};
    harness.send_line(scan.front());
    const std::string answer = harness.read_line();
    const std::optional<std::size_t> objects_bytes = objects_text_size(reply_of(answer));
    if (!objects_bytes) {
      state.SkipWithError(("the scan failed: " + answer.substr(0, 300)).c_str());
      return;
    }
    const std::vector<std::string> request = {
        publication->service_root_url() + " " + publication->metadata_url() + " " +
        std::to_string(*objects_bytes) + " " + std::to_string(answer.size())};
    auto peer_answered = [&answer](std::string_view line) { return line.size() == answer.size(); };
    peer.send_line(request.front());
    if (!peer_answered(peer.next_line())) {
      state.SkipWithError("the floor peer did not answer a line of the harness's size");
      return;
    }

    const auto rounds = in_turns([&] { return timed_answers(harness, scan, scan_succeeded); },
                                 [&] { return timed_answers(peer, request, peer_answered); });
    if (!rounds) {
      state.SkipWithError("a timed scan did not answer as the first did");
      return;
    }
    state.counters["answer_bytes"] = static_cast<double>(answer.size());
    state.counters["objects_bytes"] = static_cast<double>(*objects_bytes);
    report_rounds(state, rounds->first, rounds->second);
  }
}

// Both answers of two scans sent together, whichever comes first, against one scan alone in the same
// harness: what one scan costs the other.
void two_scans_versus_one(benchmark::State& state, const Shape& shape) {
  const auto publication = publish(state, shape);
  if (!publication) return;
  const std::vector<std::string> one = {scan_line(1, publication->service_root_url())};
  const std::vector<std::string> two = {scan_line(1, publication->service_root_url()),
                                        scan_line(2, publication->service_root_url())};
  for (auto _ : state) {
    InvokeChild harness;
    if (!harness.answers_health()) {
      state.SkipWithError("velmorant-invoke did not start");
      return;
    }
    // Untimed, so that the heap has held two scans before either side is timed.
    if (!timed_answers(harness, two, scan_succeeded)) {
      state.SkipWithError("the first two scans failed");
      return;
    }
    // Each round times one scan alone, then two together: the pair is ours, the one alone the reference.
    const auto rounds = in_turns([&] { return timed_answers(harness, one, scan_succeeded); },
                                 [&] { return timed_answers(harness, two, scan_succeeded); });
    if (!rounds) {
      state.SkipWithError("a timed scan failed");
      return;
    }
    report_rounds(state, rounds->second, rounds->first);
  }
}

const bool registered = [] {
  for (const Shape& shape : kShapes) {
    benchmark::RegisterBenchmark(
        (std::string("scan through velmorant-invoke vs floor peer, ms, best of 7: ") + shape.name).c_str(),
        [&shape](benchmark::State& state) { scan_versus_floor_peer(state, shape); })
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(
        (std::string("two scans at once vs one, one velmorant-invoke, ms, best of 7: ") + shape.name).c_str(),
        [&shape](benchmark::State& state) { two_scans_versus_one(state, shape); })
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
  }
  return true;
}();

}  // namespace
}  // namespace velmorant::bench
