// The same calls through the agent's window and through velmorant-invoke, side by side in one run: the
// time a call with a 100 MB argument takes as the page sees it and as a harness client sees it, and the
// growth of each process's resident high-water mark over one 16 MiB scan (over the mark after a first
// trivial call). Each comparison starts a fresh agent and a fresh harness. The window runs on Xvfb with
// its page on 127.0.0.1:1420, in a network namespace of this process's own where the machine allows it.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "invoke_child.hpp"
#include "support/json_parse.hpp"
#include "support/json_write.hpp"
#include "testing/desktop_session.hpp"
#include "testing/generated_edmx.hpp"
#include "testing/loopback_http_server.hpp"
#include "testing/private_network.hpp"
#include "testing/test_data.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using velmorant::JsonValue;
namespace testing = velmorant::testing;
using velmorant::bench::InvokeChild;
using velmorant::bench::status_bytes;

constexpr std::size_t kArgumentBytes = 100'000'000;
constexpr std::size_t kDocumentBytes = 16 * 1024 * 1024;
constexpr int kTimedRounds = 3;

double median(std::vector<double> values) {
  std::ranges::sort(values);
  return values[values.size() / 2];
}

// A fresh folder under /tmp for the agents' home and XDG folders, removed at the end of the run.
class RunFolder {
 public:
  RunFolder() {
    char pattern[] = "/tmp/velmorant-window-bench-XXXXXX";
    if (mkdtemp(pattern)) root_ = pattern;
  }
  ~RunFolder() {
    std::error_code ignored;
    if (!root_.empty()) fs::remove_all(root_, ignored);
  }
  RunFolder(const RunFolder&) = delete;
  RunFolder& operator=(const RunFolder&) = delete;
  const fs::path& root() const { return root_; }

 private:
  fs::path root_;
};

// What the page is asked to call next, and what it reports back.
class PageChannel {
 public:
  void serve(httplib::Server& server) {
    server.Get("/next", [this](const httplib::Request&, httplib::Response& response) {
      std::unique_lock lock(mutex_);
      changed_.wait_for(lock, 600s, [&] { return step_.has_value(); });
      JsonValue step = step_ ? *step_ : JsonValue{{"done", true}};
      step_.reset();
      response.set_content(velmorant::to_compact_text(step), "application/json");
    });
    server.Post("/result", [this](const httplib::Request& request, httplib::Response& response) {
      std::lock_guard lock(mutex_);
      auto parsed = velmorant::parse_json(request.body);
      result_ = parsed ? *parsed : JsonValue{{"ok", false}, {"detail", request.body}};
      changed_.notify_all();
      response.set_content("", "text/plain");
    });
  }

  // The page's report of the call, or none when it sent none within the bound.
  std::optional<JsonValue> run(JsonValue step, std::chrono::seconds bound) {
    std::unique_lock lock(mutex_);
    result_.reset();
    step_ = std::move(step);
    changed_.notify_all();
    if (!changed_.wait_for(lock, bound, [&] { return result_.has_value(); })) return std::nullopt;
    return result_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::optional<JsonValue> step_;
  std::optional<JsonValue> result_;
};

// Xvfb, the session bus, the page's server on the development address and the OData publication: kept for
// every benchmark of the run, each of which starts agents of its own.
class WindowBench {
 public:
  static WindowBench& get() {
    static WindowBench bench;
    return bench;
  }

  const std::string& why_not() const { return why_not_; }
  PageChannel& page() { return page_; }
  std::string odata_url() const { return odata_->url("/odata/"); }
  void publish(std::string document) {
    std::lock_guard lock(document_mutex_);
    document_ = std::move(document);
  }

  std::map<std::string, std::string> environment() const {
    // Nothing listens on the discard port: the command bus finds its service unreachable.
    return testing::agent_environment(display_, root_.root(), 9);
  }

 private:
  WindowBench() {
    auto network = testing::enter_private_network();
    if (!network.entered && !address_lock_.acquire(240s)) {
      why_not_ = "127.0.0.1:1420 stays taken (no private network: " + network.why_not + ")";
      return;
    }
    for (const char* dir : {"home", "data", "config", "cache", "state", "runtime"})
      fs::create_directories(root_.root() / dir);
    fs::permissions(root_.root() / "runtime", fs::perms::owner_all);
    auto display = testing::start_xvfb(xvfb_, root_.root() / "xvfb.log");
    if (!display) {
      why_not_ = "Xvfb cannot start here";
      return;
    }
    if (!session_bus_.start(root_.root(), root_.root() / "session-bus.log")) {
      why_not_ = "dbus-daemon cannot start here";
      return;
    }
    display_ = *display;
    for (std::string name : {"index.html", "bench.js"}) {
      auto text = testing::read_whole_file(fs::path(VELMORANT_BENCH_DIR) / "window_page" / name);
      std::string content = text ? *text : "";
      page_server_.Get("/" + name, [name, content](const httplib::Request&, httplib::Response& response) {
        response.set_content(content, name.ends_with(".html") ? "text/html" : "text/javascript");
      });
    }
    page_.serve(page_server_);
    page_thread_ = std::make_unique<testing::ServerThread>(page_server_, 1420);
    if (page_thread_->port() < 0) {
      why_not_ = "127.0.0.1:1420 is taken";
      return;
    }
    odata_.emplace();
    odata_->server().Get("/odata/", [](const httplib::Request&, httplib::Response& response) {
      response.set_content("", "application/json");
    });
    odata_->server().Get(R"(/odata/\$metadata)",
                         [this](const httplib::Request&, httplib::Response& response) {
                           std::lock_guard lock(document_mutex_);
                           response.set_content(document_, "application/xml");
                         });
  }

  testing::DevelopmentAddressLock address_lock_;
  RunFolder root_;
  testing::ChildProcess xvfb_;
  testing::SessionBus session_bus_;  // ended, with all it started, before the folder goes
  std::string display_;
  std::string why_not_;
  PageChannel page_;
  httplib::Server page_server_;
  std::unique_ptr<testing::ServerThread> page_thread_;
  std::optional<testing::LoopbackHttpServer> odata_;
  std::mutex document_mutex_;
  std::string document_;
};

// A fresh agent whose page has answered its first call.
class AgentWindow {
 public:
  explicit AgentWindow(WindowBench& bench) : bench_(bench) {
    fs::path log = fs::temp_directory_path() / "velmorant-window-bench-agent.log";
    fs::remove(log);
    if (!agent_.start({VELMORANT_AGENT_PATH}, bench.environment(), log)) return;
    auto first = bench.page().run(JsonValue{{"name", "health"}, {"argsText", "{}"}}, 120s);
    ready_ = first && (*first)["ok"] == true;
  }
  ~AgentWindow() {
    // The page is told it is done, then the agent goes.
    bench_.page().run(JsonValue{{"done", true}}, 1s);
    agent_.stop();
  }
  AgentWindow(const AgentWindow&) = delete;
  AgentWindow& operator=(const AgentWindow&) = delete;

  bool ready() const { return ready_; }
  pid_t pid() const { return agent_.pid(); }

  std::optional<JsonValue> call(std::string name, std::string args_text, std::string fill = {},
                                std::size_t bytes = 0) {
    JsonValue step{{"name", std::move(name)}, {"argsText", std::move(args_text)}};
    if (!fill.empty()) {
      step["fill"] = std::move(fill);
      step["bytes"] = bytes;
    }
    return bench_.page().run(std::move(step), 600s);
  }

 private:
  WindowBench& bench_;
  testing::ChildProcess agent_;
  bool ready_ = false;
};

std::string big_line(const std::string& command, const std::string& key) {
  std::string line = "{\"id\":1,\"command\":\"" + command + "\",\"args\":{\"" + key + "\":\"";
  line.append(kArgumentBytes, 'a');
  return line + "\"}}";
}

// Arguments: 0, a 100 MB text that "health" ignores (the argument's way in alone); 1, a 100 MB path that
// "path:normalize" hands back (the way in and the way back).
void BM_HundredMegabyteArgument(benchmark::State& state) {
  WindowBench& bench = WindowBench::get();
  if (!bench.why_not().empty()) {
    state.SkipWithError(bench.why_not().c_str());
    return;
  }
  const bool echoed = state.range(0) == 1;
  const std::string command = echoed ? "path:normalize" : "health";
  const std::string key = echoed ? "path" : "ignored";
  const std::string line = big_line(command, key);
  for (auto _ : state) {
    AgentWindow window(bench);
    InvokeChild harness(bench.environment());
    if (!window.ready() || harness.pid() < 0) {
      state.SkipWithError("the agent's window or the harness did not start");
      return;
    }
    harness.call(R"({"id":0,"command":"health","args":{}})");
    std::vector<double> window_ms, harness_ms;
    for (int round = 0; round < kTimedRounds; ++round) {
      auto answered = window.call(command, "{}", key, kArgumentBytes);
      if (!answered || (*answered)["ok"] != true) {
        state.SkipWithError(
            ("the window's call failed: " + (answered ? velmorant::to_compact_text(*answered) : "")).c_str());
        return;
      }
      window_ms.push_back((*answered)["ms"].get<double>());
      auto start = std::chrono::steady_clock::now();
      std::string answer = harness.call(line);
      harness_ms.push_back(
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
      if (answer.find("\"ok\":") == std::string::npos) {
        state.SkipWithError(("the harness's call failed: " + answer.substr(0, 300)).c_str());
        return;
      }
    }
    state.counters["window_peak_bytes"] = static_cast<double>(status_bytes(window.pid(), "VmHWM"));
    state.counters["harness_peak_bytes"] = static_cast<double>(status_bytes(harness.pid(), "VmHWM"));
    state.counters["ours"] = median(window_ms);
    state.counters["reference"] = median(harness_ms);
  }
}

// 0: synthetic small catalogs, all unmapped (the largest reply for its document); 1: the real 1C
// publication grown to 16 MiB.
void BM_ScanPeakMemory(benchmark::State& state) {
  WindowBench& bench = WindowBench::get();
  if (!bench.why_not().empty()) {
    state.SkipWithError(bench.why_not().c_str());
    return;
  }
  if (state.range(0) == 0) {
    bench.publish(testing::generated_edmx(kDocumentBytes));
  } else {
    auto original = testing::read_test_data("edmx/1c-accounting-partial-simpleodata-russian-metadata.xml");
    if (!original) {
      state.SkipWithError(original.error().c_str());
      return;
    }
    bench.publish(testing::scaled_edmx(*original, kDocumentBytes, false));
  }
  const std::string request = R"({"request":{"endpoint":")" + bench.odata_url() + R"(","timeoutMs":120000}})";
  for (auto _ : state) {
    long window_growth = 0, harness_growth = 0;
    {
      AgentWindow window(bench);
      if (!window.ready()) {
        state.SkipWithError("the agent's window did not start");
        return;
      }
      long baseline = status_bytes(window.pid(), "VmHWM");
      auto answered = window.call("scan_metadata", request);
      if (!answered || (*answered)["ok"] != true) {
        state.SkipWithError(
            ("the window's scan failed: " + (answered ? velmorant::to_compact_text(*answered) : "")).c_str());
        return;
      }
      window_growth = status_bytes(window.pid(), "VmHWM") - baseline;
    }
    {
      InvokeChild harness(bench.environment());
      harness.call(R"({"id":0,"command":"health","args":{}})");
      long baseline = status_bytes(harness.pid(), "VmHWM");
      std::string answer = harness.call(R"({"id":1,"command":"scan_metadata","args":)" + request + "}");
      if (answer.find("\"ok\":") == std::string::npos) {
        state.SkipWithError(("the harness's scan failed: " + answer.substr(0, 300)).c_str());
        return;
      }
      harness_growth = status_bytes(harness.pid(), "VmHWM") - baseline;
      state.counters["reply_bytes"] = static_cast<double>(answer.size());
    }
    state.counters["ours"] = static_cast<double>(window_growth);
    state.counters["reference"] = static_cast<double>(harness_growth);
  }
}

const bool registered = [] {
  const char* arguments[] = {"window vs harness, ms: a 100 MB argument that health ignores",
                             "window vs harness, ms: a 100 MB path that path:normalize hands back"};
  for (std::int64_t shape = 0; shape < 2; ++shape) {
    benchmark::RegisterBenchmark(arguments[shape], BM_HundredMegabyteArgument)
        ->Arg(shape)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
  }
  const char* scans[] = {"window vs harness, peak memory over a 16 MiB scan: small unmapped catalogs",
                         "window vs harness, peak memory over a 16 MiB scan: 1C publication"};
  for (std::int64_t shape = 0; shape < 2; ++shape) {
    benchmark::RegisterBenchmark(scans[shape], BM_ScanPeakMemory)
        ->Arg(shape)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
  }
  return true;
}();

}  // namespace
