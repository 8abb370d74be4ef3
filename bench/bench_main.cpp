// Runs every benchmark, then prints one line per comparison:
//   compare: <what>: ours <t>, reference <t>, ratio <ours/reference>
// A comparison is a pair of benchmarks named "<what>/ours" and "<what>/reference" (real time per
// iteration), or one benchmark that sets the counters "ours" and "reference" itself (memory, say).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

#include "platform/heap_release.hpp"

namespace {

// Whole counts (bytes, say) without a fraction, small measures (milliseconds) with three decimals.
std::string counter_text(double value) {
  char text[64];
  std::snprintf(
      text, sizeof text,
      value >= 1000 || value == static_cast<double>(static_cast<long long>(value)) ? "%.0f" : "%.3f", value);
  return text;
}

class ComparingReporter : public benchmark::ConsoleReporter {
 public:
  // Plain tables: the output goes to logs and the README as often as to a terminal.
  ComparingReporter() : ConsoleReporter(OO_Tabular) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
      std::string name = run.benchmark_name();
      auto ours = run.counters.find("ours");
      auto reference = run.counters.find("reference");
      if (ours != run.counters.end() && reference != run.counters.end()) {
        counter_pairs_[name] = {ours->second.value, reference->second.value};
        continue;
      }
      times_[name] = run.GetAdjustedRealTime();
      units_[name] = benchmark::GetTimeUnitString(run.time_unit);
    }
  }

  void print_comparisons() const {
    std::printf("\n");
    for (const auto& [name, time] : times_) {
      const std::string suffix = "/ours";
      if (name.size() <= suffix.size() ||
          name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) {
        continue;
      }
      std::string what = name.substr(0, name.size() - suffix.size());
      auto reference = times_.find(what + "/reference");
      if (reference == times_.end()) continue;
      std::printf("compare: %s: ours %.3f %s, reference %.3f %s, ratio %.3f\n", what.c_str(), time,
                  units_.at(name).c_str(), reference->second, units_.at(reference->first).c_str(),
                  time / reference->second);
    }
    for (const auto& [name, pair] : counter_pairs_) {
      std::printf("compare: %s: ours %s, reference %s, ratio %.3f\n", name.c_str(),
                  counter_text(pair.first).c_str(), counter_text(pair.second).c_str(),
                  pair.first / pair.second);
    }
  }

 private:
  std::map<std::string, double> times_;
  std::map<std::string, std::string> units_;
  std::map<std::string, std::pair<double, double>> counter_pairs_;
};

}  // namespace

int main(int argc, char** argv) {
  // In-process benchmarks run on the heap as the agent and the harness set it up.
  velmorant::set_up_process_heap();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  ComparingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.print_comparisons();
  benchmark::Shutdown();
  return 0;
}
