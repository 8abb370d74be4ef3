// What scans leave resident in velmorant-invoke once they are over, and whether scans one after another
// reuse the heap instead of touching fresh pages.
//
// A burst: twenty scans at once of a $metadata one byte over the limit, sent without a length (the body
// grows to the limit before it is refused) or with its length declared (refused on the head), or of one
// exactly at the limit (they succeed); the resident size before, right after, once the process has been
// idle (once it has stopped falling), and after one more scan that succeeds. A series: ten 16 MiB scans back
// to back after a first one, and the minor page faults each of the ten took.

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <thread>

#include "integrations/metadata/odata_document_fetch.hpp"
#include "invoke_child.hpp"
#include "testing/generated_edmx.hpp"
#include "testing/loopback_http_server.hpp"

namespace {

using velmorant::kMaxODataDocumentBytes;
using velmorant::bench::InvokeChild;
using velmorant::bench::minor_faults;
using velmorant::bench::scan_line;
using velmorant::bench::status_bytes;

constexpr int kBurstScans = 20;
constexpr long kPageBytes = 4096;
// Long past any idle delay that a scan's heap should wait for before it goes back.
constexpr auto kIdleBound = std::chrono::seconds{10};

// Routes /ok/ (a document of exactly the limit), /chunked/ and /declared/ (one byte over it).
class Publication {
 public:
  Publication()
      : document_(velmorant::testing::generated_edmx(kMaxODataDocumentBytes)), over_(document_ + " ") {
    auto& routes = server_.server();
    routes.Get(R"(/([a-z]+)/)", [](const httplib::Request&, httplib::Response& response) {
      response.set_content("", "application/json");
    });
    routes.Get(R"(/ok/\$metadata)", [this](const httplib::Request&, httplib::Response& response) {
      response.set_content(document_, "application/xml");
    });
    routes.Get(R"(/declared/\$metadata)", [this](const httplib::Request&, httplib::Response& response) {
      response.set_content(over_, "application/xml");
    });
    routes.Get(R"(/chunked/\$metadata)", [this](const httplib::Request&, httplib::Response& response) {
      response.set_chunked_content_provider(
          "application/xml", [this](size_t offset, httplib::DataSink& sink) {
            const size_t piece = std::min<size_t>(1 << 20, over_.size() - offset);
            sink.write(over_.data() + offset, piece);
            if (offset + piece == over_.size()) sink.done();
            return true;
          });
    });
  }

  std::string url(const std::string& route) const { return server_.url("/" + route + "/"); }

 private:
  velmorant::testing::LoopbackHttpServer server_;
  const std::string document_;
  const std::string over_;
};

// Sends the calls together and waits for all their answers; false when one is not the expected kind.
bool run_scans(InvokeChild& child, const std::string& endpoint, int count, bool expect_ok) {
  for (int id = 0; id < count; ++id) child.send_line(scan_line(id, endpoint));
  bool all_expected = true;
  for (int i = 0; i < count; ++i) {
    const std::string answer = child.read_line();
    all_expected = all_expected && answer.find(expect_ok ? "\"ok\":" : "\"err\":") != std::string::npos;
  }
  return all_expected;
}

struct IdleResident {
  long bytes = 0;
  double seconds = 0;
};

// Samples the resident size until it has fallen by half of what the burst added and then stopped
// falling (handing back hundreds of megabytes takes a while), or the bound passed.
IdleResident resident_once_idle(pid_t pid, long before, long after) {
  const auto start = std::chrono::steady_clock::now();
  auto sample = [pid] {
    std::this_thread::sleep_for(std::chrono::milliseconds{100});
    return status_bytes(pid, "VmRSS");
  };
  auto within_bound = [&] { return std::chrono::steady_clock::now() - start < kIdleBound; };
  long resident = status_bytes(pid, "VmRSS");
  while (resident > before + (after - before) / 2 && within_bound()) resident = sample();
  for (long next = sample(); next < resident && within_bound(); next = sample()) resident = next;
  return {resident, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count()};
}

// 0: refused, the body sent without a length; 1: refused on its declared length; 2: documents of exactly
// the limit, which succeed.
void BM_ResidentAfterBurst(benchmark::State& state) {
  Publication publication;
  const char* routes[] = {"chunked", "declared", "ok"};
  const std::string route = routes[state.range(0)];
  const bool succeeds = state.range(0) == 2;
  for (auto _ : state) {
    InvokeChild child;
    if (!child.answers_health()) {
      state.SkipWithError("velmorant-invoke did not start");
      return;
    }
    const long before = status_bytes(child.pid(), "VmRSS");
    const auto start = std::chrono::steady_clock::now();
    if (!run_scans(child, publication.url(route), kBurstScans, succeeds)) {
      state.SkipWithError("a scan of the burst did not answer as expected");
      return;
    }
    const double burst_ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    const long after = status_bytes(child.pid(), "VmRSS");
    const IdleResident idle = resident_once_idle(child.pid(), before, after);
    if (!run_scans(child, publication.url("ok"), 1, true)) {
      state.SkipWithError("the scan after the burst failed");
      return;
    }
    const long after_scan = status_bytes(child.pid(), "VmRSS");

    state.counters["burst_ms"] = burst_ms;
    state.counters["resident_before"] = static_cast<double>(before);
    state.counters["resident_after_burst"] = static_cast<double>(after);
    state.counters["resident_idle"] = static_cast<double>(idle.bytes);
    state.counters["idle_wait_s"] = idle.seconds;
    state.counters["resident_after_scan"] = static_cast<double>(after_scan);
    // What the burst left once idle, against one document's worth.
    state.counters["ours"] = static_cast<double>(idle.bytes - before);
    state.counters["reference"] = static_cast<double>(kMaxODataDocumentBytes);
  }
}

void BM_SuccessiveScans(benchmark::State& state) {
  Publication publication;
  constexpr int kScans = 10;  // after the first
  for (auto _ : state) {
    InvokeChild child;
    if (!child.answers_health()) {
      state.SkipWithError("velmorant-invoke did not start");
      return;
    }
    // The first scan takes its pages fresh; the ten after it show whether they are reused.
    if (!run_scans(child, publication.url("ok"), 1, true)) {
      state.SkipWithError("the first scan failed");
      return;
    }
    const long faults_before = minor_faults(child.pid());
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kScans; ++i) {
      if (!run_scans(child, publication.url("ok"), 1, true)) {
        state.SkipWithError("a scan of the series failed");
        return;
      }
    }
    const double elapsed_ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    const double faults_per_scan = static_cast<double>(minor_faults(child.pid()) - faults_before) / kScans;

    state.counters["ms_per_scan"] = elapsed_ms / kScans;
    state.counters["faults_per_scan"] = faults_per_scan;
    state.counters["resident_after_series"] = static_cast<double>(status_bytes(child.pid(), "VmRSS"));
    // Fresh pages a scan touched, against the pages of the one document it reads.
    state.counters["ours"] = faults_per_scan;
    state.counters["reference"] = static_cast<double>(kMaxODataDocumentBytes / kPageBytes);
  }
}

const bool registered = [] {
  const char* bursts[] = {"refused chunked", "refused declared", "succeeded"};
  for (std::int64_t burst = 0; burst < 3; ++burst) {
    const std::string name =
        std::string("scan memory once idle after 20 scans at once vs one document: ") + bursts[burst];
    benchmark::RegisterBenchmark(name.c_str(), BM_ResidentAfterBurst)
        ->Arg(burst)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::RegisterBenchmark("scan page faults of successive 16 MiB scans vs the document's pages",
                               BM_SuccessiveScans)
      ->Iterations(1)
      ->Unit(benchmark::kMillisecond);
  return true;
}();

}  // namespace
