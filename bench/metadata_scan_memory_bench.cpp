// Peak memory of one whole scan of a 16 MiB $metadata document: velmorant-invoke scans it from a
// loopback server, and the growth of its resident high-water mark over the mark it had after a first
// trivial call is reported beside the document's size.

#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "testing/generated_edmx.hpp"
#include "testing/loopback_http_server.hpp"

extern char** environ;

namespace {

constexpr std::size_t document_size = 16777216;

// VmHWM of a live process, in bytes.
long resident_high_water(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6)) * 1024;
  return -1;
}

std::string read_line(int fd) {
  std::string line;
  char buffer[65536];
  while (line.empty() || line.back() != '\n') {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    line.append(buffer, static_cast<std::size_t>(n));
  }
  if (!line.empty() && line.back() == '\n') line.pop_back();
  return line;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// 0: the real 1C publication grown to 16 MiB as indented; 1: the same without indentation; 2: a
// synthetic document of small catalogs, all unmapped, so every one also carries a warning (a worst case:
// its snapshot is larger than the document).
std::string document_for(std::int64_t shape) {
  if (shape == 2) return velmorant::testing::generated_edmx(document_size);
  const std::string original = read_file(std::string(VELMORANT_TESTDATA_DIR) +
                                         "/edmx/1c-accounting-partial-simpleodata-russian-metadata.xml");
  return velmorant::testing::scaled_edmx(original, document_size, shape == 1);
}

void write_all(int fd, const std::string& text) {
  std::size_t written = 0;
  while (written < text.size()) {
    const ssize_t n = write(fd, text.data() + written, text.size() - written);
    if (n <= 0) return;
    written += static_cast<std::size_t>(n);
  }
}

void BM_ScanPeakMemory16MiB(benchmark::State& state) {
  velmorant::testing::LoopbackHttpServer server;
  const std::string document = document_for(state.range(0));
  server.server().Get("/odata/", [](const httplib::Request&, httplib::Response& response) {
    response.set_content("", "application/json");
  });
  server.server().Get(R"(/odata/\$metadata)", [&](const httplib::Request&, httplib::Response& response) {
    response.set_content(document, "application/xml");
  });

  for (auto _ : state) {
    int to_child[2], from_child[2];
    if (pipe(to_child) != 0 || pipe(from_child) != 0) {
      state.SkipWithError("pipe failed");
      return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, to_child[0], 0);
    posix_spawn_file_actions_adddup2(&actions, from_child[1], 1);
    posix_spawn_file_actions_addclose(&actions, to_child[1]);
    posix_spawn_file_actions_addclose(&actions, from_child[0]);
    char path[] = VELMORANT_INVOKE_PATH;
    char* argv[] = {path, nullptr};
    pid_t child = 0;
    const int spawned = posix_spawn(&child, path, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(to_child[0]);
    close(from_child[1]);
    if (spawned != 0) {
      state.SkipWithError("velmorant-invoke did not start");
      return;
    }

    write_all(to_child[1], "{\"id\":0,\"command\":\"health\",\"args\":{}}\n");
    read_line(from_child[0]);
    const long baseline = resident_high_water(child);
    write_all(to_child[1], "{\"id\":1,\"command\":\"scan_metadata\",\"args\":{\"request\":{\"endpoint\":\"" +
                               server.url("/odata/") + "\",\"timeoutMs\":120000}}}\n");
    const std::string answer = read_line(from_child[0]);
    const long peak = resident_high_water(child);
    close(to_child[1]);
    close(from_child[0]);
    waitpid(child, nullptr, 0);

    if (answer.find("\"ok\":") == std::string::npos) {
      state.SkipWithError(("the scan failed: " + answer.substr(0, 300)).c_str());
      return;
    }
    state.counters["document_bytes"] = static_cast<double>(document.size());
    state.counters["baseline_bytes"] = static_cast<double>(baseline);
    state.counters["peak_above_baseline_bytes"] = static_cast<double>(peak - baseline);
    state.counters["peak_over_document"] =
        static_cast<double>(peak - baseline) / static_cast<double>(document.size());
    state.counters["reply_bytes"] = static_cast<double>(answer.size());
    // The bound: three times the document above the baseline.
    state.counters["ours"] = static_cast<double>(peak - baseline);
    state.counters["reference"] = 3.0 * static_cast<double>(document.size());
  }
}
const bool registered = [] {
  const char* shapes[] = {"1C publication, indented", "1C publication, unindented",
                          "small unmapped catalogs"};
  for (std::int64_t shape = 0; shape < 3; ++shape) {
    const std::string name = std::string("scan of 16 MiB, peak memory vs 3x document: ") + shapes[shape];
    benchmark::RegisterBenchmark(name.c_str(), BM_ScanPeakMemory16MiB)
        ->Arg(shape)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
  }
  return true;
}();

}  // namespace
