// The agent's window end to end under Xvfb: a test page of our own on the development address calls every
// application command and a set of built-ins, and posts the answers back here.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <thread>

#include "address_takeover.hpp"
#include "support/json_parse.hpp"
#include "support/json_write.hpp"
#include "testing/desktop_session.hpp"
#include "testing/file_modes.hpp"
#include "testing/invoke_process.hpp"
#include "testing/private_network.hpp"
#include "testing/temp_tree.hpp"
#include "testing/test_data.hpp"
#include "x11_window.hpp"

extern char** environ;

namespace velmorant {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::ChildProcess;
using testing::DevelopmentAddressLock;
using testing::read_text;
using testing::ServerThread;
using testing::start_xvfb;
using testing::wait_until;
using testing::X11Window;

const fs::path kPageDir = fs::path(VELMORANT_TESTS_DIR) / "platform" / "gtk" / "agent_page";

void write_text(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// What the test page and the agent send to the test's servers.
struct Received {
  std::mutex mutex;
  std::condition_variable changed;
  std::optional<JsonValue> answers;
  std::optional<JsonValue> remote_answers;
  bool page_may_go_on = false;
  int heartbeats = 0;
  std::vector<std::string> heartbeat_bodies;
  int polls = 0;
};

// `metadata` is the $metadata document that the page's scan reads.
void serve_page_files(httplib::Server& server, std::string metadata) {
  for (const fs::directory_entry& entry : fs::directory_iterator(kPageDir)) {
    std::string name = entry.path().filename().string();
    std::string type = name.ends_with(".html") ? "text/html"
                       : name.ends_with(".js") ? "text/javascript"
                                               : "text/css";
    server.Get("/" + name, [name, type](const httplib::Request&, httplib::Response& response) {
      response.set_content(read_text(kPageDir / name), type);
    });
  }
  server.Get("/ping", [](const httplib::Request&, httplib::Response& response) {
    response.set_header("Access-Control-Allow-Origin", "*");
    response.set_content("pong", "text/plain");
  });
  // An OData publication for the scan.
  server.Get("/odata/", [](const httplib::Request&, httplib::Response& response) {
    response.set_content(R"({"odata.metadata":"http://127.0.0.1:1420/odata/$metadata","value":[]})",
                         "application/json");
  });
  server.Get(R"(/odata/\$metadata)",
             [metadata = std::move(metadata)](const httplib::Request&, httplib::Response& response) {
               response.set_content(metadata, "application/xml");
             });
}

void receive_answers(httplib::Server& server, Received& received) {
  server.Post("/answers", [&](const httplib::Request& request, httplib::Response& response) {
    std::unique_lock lock(received.mutex);
    auto parsed = parse_json(request.body);
    received.answers = parsed ? *parsed : JsonValue(request.body);
    received.changed.notify_all();
    // The page moves on to another origin once the window has been looked at.
    received.changed.wait_for(lock, 60s, [&] { return received.page_may_go_on; });
    response.set_content("http://localhost:1420/remote.html", "text/plain");
  });
  server.Post("/remote-answers", [&](const httplib::Request& request, httplib::Response& response) {
    std::lock_guard lock(received.mutex);
    auto parsed = parse_json(request.body);
    received.remote_answers = parsed ? *parsed : JsonValue(request.body);
    received.changed.notify_all();
    response.set_content("", "text/plain");
  });
}

void serve_fake_api(httplib::Server& server, Received& received) {
  server.Post("/api/agents/heartbeat", [&](const httplib::Request& request, httplib::Response& response) {
    std::lock_guard lock(received.mutex);
    ++received.heartbeats;
    received.heartbeat_bodies.push_back(request.body);
    response.set_content(R"({"acknowledgedAt":"e2e-ack-1","pendingCommandCount":0})", "application/json");
  });
  server.Get("/api/agents/commands/pending", [&](const httplib::Request&, httplib::Response& response) {
    std::lock_guard lock(received.mutex);
    ++received.polls;
    response.set_content(R"({"commands":[]})", "application/json");
  });
}

// A default handler for web, mail and phone addresses that records each address it is given.
void install_stub_browser(const fs::path& data_home, const fs::path& config_home, const fs::path& record) {
  fs::path script = data_home / "stub-browser";
  write_text(script, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + record.string() + "'\n");
  fs::permissions(script, fs::perms::owner_all);
  write_text(data_home / "applications" / "velmorant-stub-browser.desktop",
             "[Desktop Entry]\nType=Application\nName=Stub browser\nExec=" + script.string() +
                 " %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;x-scheme-handler/mailto;"
                 "x-scheme-handler/tel;\nNoDisplay=true\n");
  std::string defaults = "[Default Applications]\n";
  for (std::string scheme : {"http", "https", "mailto", "tel"})
    defaults += "x-scheme-handler/" + scheme + "=velmorant-stub-browser.desktop\n";
  write_text(config_home / "mimeapps.list", defaults);
}

std::vector<std::string> recorded_urls(const fs::path& record) {
  std::vector<std::string> lines;
  std::istringstream in(read_text(record));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// One expectation on one answer of the page.
struct Expectation {
  const char* key;
  std::function<bool(const JsonValue& answer)> holds;
  // A command whose body lands on another branch: "Command {name} not found" until it is merged.
  bool may_be_unwired = false;
};

bool resolved_with(const JsonValue& answer, const JsonValue& value) {
  return answer.contains("ok") && answer["ok"] == value;
}
bool rejected_with(const JsonValue& answer, const JsonValue& value) {
  return answer.contains("err") && answer["err"] == value;
}
std::function<bool(const JsonValue&)> resolves(JsonValue value) {
  return [value](const JsonValue& answer) { return resolved_with(answer, value); };
}
std::function<bool(const JsonValue&)> rejects(JsonValue value) {
  return [value](const JsonValue& answer) { return rejected_with(answer, value); };
}
bool ok_text_starts(const JsonValue& answer, const char* key, std::string_view prefix) {
  return answer.contains("ok") && answer["ok"].is_object() && answer["ok"].contains(key) &&
         answer["ok"][key].is_string() && answer["ok"][key].get<std::string>().starts_with(prefix);
}

std::vector<Expectation> page_expectations() {
  return {
      {"health",
       [](const JsonValue& a) {
         return a.contains("ok") && a["ok"]["status"] == "ok" && a["ok"]["version"] == "0.1.0" &&
                a["ok"]["checkedAtUnixMs"].is_number_unsigned();
       }},
      {"scan_metadata",
       [](const JsonValue& a) {
         return ok_text_starts(a, "snapshotId", "metadata-") && !a["ok"]["objects"].empty() &&
                a["ok"]["source"]["correlationId"] == "e2e";
       }},
      {"get_agent_status",
       [](const JsonValue& a) {
         return a.contains("ok") && a["ok"]["runState"] == "ready" && a["ok"]["capabilities"].size() == 4 &&
                a["ok"]["localQueue"] == JsonValue{{"failedJobs", 0}, {"pendingJobs", 0}};
       }},
      {"focus_main_window", resolves(nullptr)},
      {"plan_write_package",
       [](const JsonValue& a) {
         return ok_text_starts(a, "planId", "write-plan-") && a["ok"]["draftId"] == "draft-7";
       }},
      {"get_command_bus_status",
       [](const JsonValue& a) {
         return a.contains("ok") && a["ok"]["runState"] == "ready" && a["ok"]["pendingCount"] == 0 &&
                a["ok"]["apiReachable"].is_boolean();
       }},
      {"open_external_auth_url", resolves(nullptr)},
      {"open_external_auth_url unsafe", rejects("unsafeUrl")},
      {"open_external_auth_url NUL", rejects("invalidUrl")},
      {"preflight_external_processing",
       [](const JsonValue& a) {
         return a.contains("ok") && a["ok"]["ready"] == false && !a["ok"]["checks"].empty();
       }},
      {"build_connection_readiness_report",
       [](const JsonValue& a) {
         return ok_text_starts(a, "reportId", "readiness-") && a["ok"]["correlationId"] == "e2e" &&
                a["ok"]["metadataSnapshotId"].get<std::string>().starts_with("metadata-");
       }},

      {"application:version", resolves("0.1.0")},
      {"application:name", resolves("Velmorant Agent")},
      {"application:identifier", resolves("com.velmorant.agent")},
      {"window:inner_size", resolves({{"width", 1080}, {"height", 760}})},
      {"window:title", resolves("Velmorant Agent")},
      {"window:is_visible", resolves(true)},
      {"window:is_minimized", resolves(false)},
      {"window:get_all_windows", resolves(JsonValue::array({"main"}))},
      {"window:current_monitor",
       [](const JsonValue& a) {
         return a.contains("ok") && a["ok"]["size"] == JsonValue{{"width", 1600}, {"height", 1000}};
       }},
      {"webview:get_all_webviews",
       resolves(JsonValue::array({{{"label", "main"}, {"windowLabel", "main"}}}))},
      {"path:join", resolves("/srv/agent/data/file.db")},
      {"path:basename", resolves("report")},
      {"path:is_absolute", resolves(false)},
      {"image:new", [](const JsonValue& a) { return a.contains("ok") && a["ok"].is_number_unsigned(); }},
      {"image:size", resolves({{"width", 2}, {"height", 1}})},
      {"image:rgba", resolves(JsonValue::array({24, 92, 120, 255, 1, 2, 3, 4}))},
      {"resources:close", resolves(nullptr)},
      {"image:size after close",
       [](const JsonValue& a) {
         return a.contains("err") && a["err"].get<std::string>().ends_with("is not an image");
       }},
      {"event:emit", resolves(nullptr)},
      {"event delivered", resolves({{"n", 7}})},
      {"event:emit __proto__", resolves(nullptr)},
      {"event __proto__ delivered", resolves({{"event", "e2e-keyed"},
                                              {"ownKeys", JsonValue::array({"__proto__", "a"})},
                                              {"ownProto", {{"polluted", 1}}},
                                              {"prototypeIsObjectPrototype", true},
                                              {"objectPrototypeTouched", false}})},

      {"opener:open_url mailto", resolves(nullptr)},
      {"opener:open_url ftp", rejects("URL ftp://files.example/x is outside the opener's scope")},
      {"opener:open_path", rejects("Command opener:open_path not allowed by ACL")},
      {"window:close", rejects("Command window:close not allowed by ACL")},
      {"window:set_size", rejects("Command window:set_size not allowed by ACL")},
      {"window:hide", rejects("Command window:hide not allowed by ACL")},
      {"webview:create_webview", rejects("Command webview:create_webview not allowed by ACL")},
      {"menu:new", rejects("menu:new is not supported by this shell")},
      {"window:teleport", rejects("Command window:teleport not found")},
      {"nope", rejects("Command nope not found")},

      {"fetch self", resolves({{"status", 200}, {"body", "pong"}})},
      {"fetch loopback", resolves({{"status", 200}, {"body", "pong"}})},
      {"fetch outside", [](const JsonValue& a) { return a.contains("ok") && a["ok"].contains("failed"); }},
      {"violations",
       [](const JsonValue& a) {
         if (!a.contains("ok")) return false;
         for (const JsonValue& v : a["ok"]) {
           if (v["directive"] == "connect-src" &&
               v["blocked"].get<std::string>().starts_with("http://outside.example"))
             return true;
         }
         return false;
       }},
  };
}

// ---- The opener's scope on the parsed URL, texts it cannot pass on whole, and the image size bound
// (scope_and_size_cases.js) ----

// What the scope cases hand to the default handler: the URL as parsed and serialised (which writes a NUL
// as %00, so the handler gets the whole address).
const std::vector<std::string> kScopeCaseOpenedUrls = {
    "https://scope.example/Upper", "https://scope.example/blanks", "https://scope.example/nul%00cut"};

std::vector<Expectation> scope_and_size_expectations() {
  auto too_large = [](int width, int height) {
    return rejects("image of " + std::to_string(width) + " by " + std::to_string(height) +
                   " pixels is larger than the 1048576 pixels an image may have");
  };
  return {
      {"opener:open_url capitals", resolves(nullptr)},
      {"opener:open_url blanks", resolves(nullptr)},
      {"opener:open_url http alone", rejects("URL http:// is outside the opener's scope")},
      {"opener:open_url not a url", rejects("URL https://exa mple/ is outside the opener's scope")},
      {"opener:open_url NUL", resolves(nullptr)},
      {"opener:reveal_item_in_dir NUL", rejects("the path holds a NUL byte, which no file name can hold")},
      {"image:new oversized", too_large(4096, 4096)},
      {"image:from_bytes oversized", too_large(4096, 4096)},
      {"image:from_bytes small", [](const JsonValue& a) { return a.contains("ok") && a["ok"].is_number(); }},
      {"image:size small", resolves({{"width", 3}, {"height", 2}})},
  };
}

// ---- The window test ----

class AgentWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The development address is fixed: a network of its own keeps this run apart from any other.
    network_ = testing::enter_private_network();
    if (!network_.entered)
      std::cerr << "on the machine's shared loopback (no private network: " << network_.why_not << ")\n";
    // Free at once in a network of its own; on the shared loopback it keeps window tests apart.
    ASSERT_TRUE(address_lock_.acquire(240s)) << "another window test held 127.0.0.1:1420 for too long";
    root_ = folder_.emplace().root();
    artifacts_ = fs::path(VELMORANT_ARTIFACT_DIR);
    fs::create_directories(artifacts_);
    ASSERT_TRUE(session_bus_.start(root_, artifacts_ / "session-bus.log")) << "dbus-daemon cannot start here";
  }
  void TearDown() override {
    agent_.stop();
    session_bus_.stop();
    xvfb_.stop();
    // Nothing of the session runs on: no bus, no accessibility bus, no helper of the agent's.
    std::vector<pid_t> left;
    EXPECT_TRUE(testing::wait_until(
        [&] {
          left = testing::session_processes(root_);
          return left.empty();
        },
        10s))
        << "processes of the session outlived it: " << testing::describe_processes(left);
    folder_.reset();
  }

  testing::PrivateNetwork network_;
  // The agent's home and XDG folders under root_, and a stub default browser: answers its record of the
  // addresses it was given.
  fs::path prepare_folders_and_browser() {
    for (const char* dir : {"home", "data", "config", "cache", "state", "runtime"})
      fs::create_directories(root_ / dir);
    fs::permissions(root_ / "runtime", fs::perms::owner_all);
    fs::path record = root_ / "opened-urls.txt";
    install_stub_browser(root_ / "data", root_ / "config", record);
    return record;
  }

  DevelopmentAddressLock address_lock_;
  std::optional<testing::TempTree> folder_;
  fs::path root_;
  fs::path artifacts_;
  ChildProcess xvfb_;
  testing::SessionBus session_bus_;
  ChildProcess agent_;
};

TEST_F(AgentWindowTest, ThePageReachesEveryCommandWithinItsGrantAndClosingEndsWithZero) {
  auto display = start_xvfb(xvfb_, root_ / "xvfb.log");
  if (!display) GTEST_SKIP() << "Xvfb cannot start here";

  fs::path record = prepare_folders_and_browser();

  Received received;
  httplib::Server page_server, api_server;
  const auto metadata =
      testing::read_test_data("edmx/1c-accounting-partial-simpleodata-russian-metadata.xml");
  ASSERT_TRUE(metadata) << metadata.error();
  serve_page_files(page_server, *metadata);
  receive_answers(page_server, received);
  serve_fake_api(api_server, received);
  ServerThread page_thread(page_server, 1420);
  ServerThread api_thread(api_server, 0);
  ASSERT_GT(page_thread.port(), 0) << "the development address 127.0.0.1:1420 is taken";
  ASSERT_GT(api_thread.port(), 0);

  std::vector<std::string> argv = {VELMORANT_AGENT_PATH};
  fs::path agent_log = artifacts_ / "agent-window.log";
  fs::remove(agent_log);
  ASSERT_TRUE(agent_.start(argv, testing::agent_environment(*display, root_, api_thread.port()), agent_log));

  {
    std::unique_lock lock(received.mutex);
    ASSERT_TRUE(received.changed.wait_for(lock, 120s, [&] { return received.answers.has_value(); }))
        << "the page posted no answers; agent log:\n"
        << read_text(agent_log);
  }
  JsonValue answers = *received.answers;
  write_text(artifacts_ / "agent-window-answers.json", answers.dump(2));
  std::vector<Expectation> expectations = page_expectations();
  std::ranges::move(scope_and_size_expectations(), std::back_inserter(expectations));
  for (const Expectation& expectation : expectations) {
    ASSERT_TRUE(answers.contains(expectation.key))
        << expectation.key << " missing in " << to_compact_text(answers);
    const JsonValue& answer = answers[expectation.key];
    std::string not_found = "Command " + std::string(expectation.key) + " not found";
    bool unwired = expectation.may_be_unwired && rejected_with(answer, not_found);
    EXPECT_TRUE(unwired || expectation.holds(answer)) << expectation.key << ": " << to_compact_text(answer);
  }

  auto window = X11Window::find(*display, "Velmorant Agent");
  ASSERT_TRUE(window) << "no window titled Velmorant Agent";
  EXPECT_EQ(window->geometry().width, 1080);
  EXPECT_EQ(window->geometry().height, 760);
  EXPECT_EQ(window->minimum_size().width, 800);
  EXPECT_EQ(window->minimum_size().height, 560);

  // The page's last frames may not have reached the X server yet: capture until two captures in a row agree
  // and show more than one colour.
  fs::path screenshot = artifacts_ / "agent-window.png";
  fs::path previous = root_ / "previous-capture.png";
  auto capture_to = [&](const fs::path& file) {
    std::string command = "import -display " + *display + " -window " + std::to_string(window->id()) + " " +
                          file.string() + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
  };
  auto painted_and_steady = [&] {
    if (!capture_to(screenshot)) return false;
    std::string colours = "test \"$(identify -format %k " + screenshot.string() + " 2>/dev/null)\" -gt 1";
    std::string same =
        "compare -metric AE " + screenshot.string() + " " + previous.string() + " null: 2>/dev/null";
    bool steady = fs::exists(previous) && std::system(colours.c_str()) == 0 && std::system(same.c_str()) == 0;
    fs::copy_file(screenshot, previous, fs::copy_options::overwrite_existing);
    return steady;
  };
  EXPECT_TRUE(wait_until(painted_and_steady, 60s))
      << "no steady screenshot of the painted page (ImageMagick's import, identify and compare)";

  // Without a window manager nothing else enforces the size hints: the shell itself must.
  window->resize(400, 300);
  EXPECT_TRUE(wait_until(
      [&] {
        auto size = window->geometry();
        return size.width >= 800 && size.height >= 560;
      },
      10s))
      << "shrunk to " << window->geometry().width << " by " << window->geometry().height;

  auto opened = [&](const std::string& url) {
    auto urls = recorded_urls(record);
    return std::find(urls.begin(), urls.end(), url) != urls.end();
  };
  std::vector<std::string> expected_urls = {"https://auth.example/login?next=%2Fhome",
                                            "mailto:someone@example.com",
                                            "https://links.example/clicked?from=page"};
  expected_urls.insert(expected_urls.end(), kScopeCaseOpenedUrls.begin(), kScopeCaseOpenedUrls.end());
  for (const std::string& url : expected_urls) {
    EXPECT_TRUE(wait_until([&] { return opened(url); }, 20s)) << url << " not handed to the default handler";
  }

  {
    std::unique_lock lock(received.mutex);
    received.page_may_go_on = true;
    received.changed.notify_all();
    ASSERT_TRUE(received.changed.wait_for(lock, 60s, [&] { return received.remote_answers.has_value(); }))
        << "the page of another origin posted no answers";
  }
  for (std::string name :
       {"health", "scan_metadata", "open_external_auth_url", "window:inner_size", "opener:open_url"}) {
    EXPECT_TRUE(rejected_with((*received.remote_answers)[name], "Command " + name + " not allowed by ACL"))
        << name << ": " << to_compact_text((*received.remote_answers)[name]);
  }

  // Nothing opened that should not have been: the Alt click, the ftp link, the unsafe address, nor the
  // address with a NUL cut short before it.
  for (const std::string& url : recorded_urls(record)) {
    EXPECT_NE(std::ranges::find(expected_urls, url), expected_urls.end()) << "unexpected " << url;
  }

  // The setup step started the command bus against the fake service with the settings from the environment;
  // its first heartbeat waits a full interval.
  EXPECT_TRUE(wait_until(
      [&] {
        std::lock_guard lock(received.mutex);
        return received.heartbeats > 0 && received.polls > 0;
      },
      90s))
      << "no heartbeat and poll reached the fake service API";
  {
    std::lock_guard lock(received.mutex);
    if (!received.heartbeat_bodies.empty()) {
      EXPECT_NE(received.heartbeat_bodies[0].find(R"("agentId":"agent-e2e")"), std::string::npos);
      EXPECT_NE(received.heartbeat_bodies[0].find(R"("tenantId":"tenant-e2e")"), std::string::npos);
    }
  }

  window->request_close();
  auto status = agent_.wait_exit(30s);
  ASSERT_TRUE(status) << "the agent did not end after its window closed";
  EXPECT_EQ(*status, 0) << read_text(agent_log);
}

// ---------------------------------------------------------------------------------------------------------
// The bridge against hostile pages and input, and the window before its front end starts. Pages in
// bridge_page/: one scripted page runs a table of cases per step and the test names the page to go to next.

const fs::path kBridgePageDir = fs::path(VELMORANT_TESTS_DIR) / "platform" / "gtk" / "bridge_page";

void serve_bridge_files(httplib::Server& server, const std::map<std::string, std::string>& files) {
  for (const auto& [route, name] : files) {
    std::string type = name.ends_with(".html") ? "text/html" : "text/javascript";
    server.Get(route, [name, type](const httplib::Request&, httplib::Response& response) {
      response.set_content(read_text(kBridgePageDir / name), type);
    });
  }
}

// What the bridge pages post: each step's answers, and every round of the remote page's calls.
struct BridgeReceived {
  std::mutex mutex;
  std::condition_variable changed;
  std::map<std::string, JsonValue> steps;
  std::vector<JsonValue> remote_rounds;
};

std::string next_bridge_page(const std::string& step) {
  if (step == "cases") return "/index.html?step=reload";
  if (step == "reload") return "/index.html?step=count";
  if (step == "count") return "http://127.0.0.1:1421/remote.html";
  return "";
}

void receive_bridge_answers(httplib::Server& local, httplib::Server& remote, BridgeReceived& received) {
  local.Post("/answers", [&](const httplib::Request& request, httplib::Response& response) {
    std::string step = request.has_param("step") ? request.get_param_value("step") : "";
    std::lock_guard lock(received.mutex);
    auto parsed = parse_json(request.body);
    received.steps[step] = parsed ? *parsed : JsonValue(request.body);
    received.changed.notify_all();
    response.set_content(next_bridge_page(step), "text/plain");
  });
  remote.Post("/remote-answers", [&](const httplib::Request& request, httplib::Response& response) {
    std::lock_guard lock(received.mutex);
    auto parsed = parse_json(request.body);
    received.remote_rounds.push_back(parsed ? *parsed : JsonValue(request.body));
    response.set_content("", "text/plain");
  });
  // The remote page keeps calling while this redirect into the application's content takes its time.
  remote.Get("/slow-redirect", [](const httplib::Request&, httplib::Response& response) {
    std::this_thread::sleep_for(2s);
    response.set_redirect("http://127.0.0.1:1420/index.html?step=after-redirect");
  });
}

bool refused(const JsonValue& answer, const std::string& name) {
  return rejected_with(answer, "Command " + name + " not allowed by ACL") ||
         (answer.contains("none") && answer["none"] == true);
}

TEST_F(AgentWindowTest, TheBridgeAnswersOnlyTheApplicationsTopDocumentAndCarriesWhatItSentUnchanged) {
  auto display = start_xvfb(xvfb_, root_ / "xvfb.log");
  if (!display) GTEST_SKIP() << "Xvfb cannot start here";
  // A home folder whose name is not UTF-8: the reply naming it must still reach the page as JSON.
  fs::path home = root_ / "home\xff";
  for (fs::path dir :
       {home, root_ / "data", root_ / "config", root_ / "cache", root_ / "state", root_ / "runtime"})
    fs::create_directories(dir);
  fs::permissions(root_ / "runtime", fs::perms::owner_all);
  fs::path record = root_ / "opened-urls.txt";
  install_stub_browser(root_ / "data", root_ / "config", record);

  BridgeReceived received;
  httplib::Server local, remote, api;
  serve_bridge_files(local, {{"/index.html", "cases.html"},
                             {"/cases.js", "cases.js"},
                             {"/frame.html", "frame.html"},
                             {"/frame.js", "frame.js"}});
  serve_bridge_files(remote, {{"/remote.html", "remote.html"}, {"/remote.js", "remote.js"}});
  receive_bridge_answers(local, remote, received);
  Received api_calls;
  serve_fake_api(api, api_calls);
  ServerThread local_thread(local, 1420), remote_thread(remote, 1421), api_thread(api, 0);
  ASSERT_GT(local_thread.port(), 0) << "the development address 127.0.0.1:1420 is taken";
  ASSERT_GT(remote_thread.port(), 0) << "127.0.0.1:1421 is taken";

  std::vector<std::string> argv = {VELMORANT_AGENT_PATH};
  auto env = testing::agent_environment(*display, root_, api_thread.port());
  env["HOME"] = home.string();
  fs::path agent_log = artifacts_ / "agent-bridge.log";
  fs::remove(agent_log);
  ASSERT_TRUE(agent_.start(argv, env, agent_log));

  {
    std::unique_lock lock(received.mutex);
    ASSERT_TRUE(
        received.changed.wait_for(lock, 120s, [&] { return received.steps.contains("after-redirect"); }))
        << "the bridge pages did not reach their last step; agent log:\n"
        << read_text(agent_log);
  }
  std::lock_guard lock(received.mutex);
  JsonValue all = received.steps;
  write_text(artifacts_ / "agent-bridge-answers.json", all.dump(2));

  const JsonValue& cases = received.steps["cases"];
  const std::vector<std::pair<const char*, JsonValue>> rejections = {
      {"nul name", std::string("Command health\0junk not found", 29)},
      {"nul built-in name", std::string("Command window:title\0x not found", 32)},
      {"deep request", "invalid args `request` for command `plan_write_package`: recursion limit exceeded"},
      {"deep built-in args", "invalid args for command `window:title`: recursion limit exceeded"},
      {"request not an object",
       "invalid args `request` for command `plan_write_package`: command plan_write_package missing required "
       "key request"},
  };
  for (const auto& [key, text] : rejections) {
    EXPECT_TRUE(cases.contains(key) && rejected_with(cases[key], text))
        << key << ": " << to_compact_text(cases);
  }
  EXPECT_TRUE(resolved_with(cases["reply not UTF-8"], (root_ / "home\xEF\xBF\xBD").string()))
      << to_compact_text(cases["reply not UTF-8"]);
  EXPECT_TRUE(resolved_with(cases["page message handler"], "absent"));
  EXPECT_EQ(cases["frame of another origin"], JsonValue({{"blocked", "frame-src"}}))
      << to_compact_text(cases["frame of another origin"]);
  for (const char* frame : {"same-origin", "srcdoc"}) {
    const JsonValue& results = cases["frames"][frame];
    EXPECT_TRUE(refused(results["health"], "health")) << frame << ": " << to_compact_text(results);
    EXPECT_TRUE(refused(results["opener"], "opener:open_url")) << frame << ": " << to_compact_text(results);
  }

  // Two pages before this one registered as many listeners each; only this page's are still there, and the
  // event reached them in one call into the page. The image the page before made ended with it.
  const JsonValue& count = received.steps["count"];
  EXPECT_TRUE(resolved_with(count["emitted"], nullptr)) << to_compact_text(count);
  EXPECT_EQ(count["own"], 5) << to_compact_text(count);
  EXPECT_EQ(count["deliveries"], 5) << to_compact_text(count);
  EXPECT_EQ(count["calls"], 1) << to_compact_text(count);
  const JsonValue& image = received.steps["reload"]["image"];
  bool image_made = image.contains("ok") && image["ok"].is_number_unsigned();
  EXPECT_TRUE(image_made) << to_compact_text(image);
  if (image_made) {
    std::string rid = std::to_string(image["ok"].get<std::uint64_t>());
    EXPECT_TRUE(rejected_with(count["imageOfThePageBefore"], "resource id " + rid + " is not an image"))
        << to_compact_text(count);
  }

  bool called_during_redirect = false;
  for (const JsonValue& round : received.remote_rounds) {
    called_during_redirect = called_during_redirect || round["phase"] == "during";
    for (const auto& [name, answer] : round["answers"].items()) {
      EXPECT_TRUE(rejected_with(answer, "Command " + name + " not allowed by ACL"))
          << round["phase"] << " " << name << ": " << to_compact_text(answer);
    }
  }
  EXPECT_TRUE(called_during_redirect) << "the remote page made no call while the redirect was on its way";
  EXPECT_TRUE(received.steps["after-redirect"]["health"].contains("ok"))
      << "the application's page after the redirect: " << to_compact_text(received.steps["after-redirect"]);
  EXPECT_EQ(recorded_urls(record), std::vector<std::string>{}) << "a refused caller opened the browser";
}

// ---------------------------------------------------------------------------------------------------------
// One table of calls through the window and through velmorant-invoke: the harness answers each of them
// byte for byte as the page receives it, except the window's own queries, which it answers as a shell
// without a window does. (Arguments that are not an object are the harness's own line error.)

const fs::path kSameAnswersPageDir = fs::path(VELMORANT_TESTS_DIR) / "platform" / "gtk" / "same_answers_page";

struct SameCall {
  const char* key;
  std::string name;
  std::string args_text;  // compact, so the page's JSON.stringify gives the same bytes again
  // What the harness answers instead, for a call that needs the window: {"id":..,<this>}.
  std::optional<std::string> harness_instead{};
};

std::vector<SameCall> same_calls() {
  const std::string deep = std::string(600, '[') + std::string(600, ']');
  // Longer than the piece a long answer is sent in, a few times over.
  const std::string long_text(3 * 1024 * 1024 + 17, 'a');
  return {
      {"deep request", "plan_write_package", R"({"request":)" + deep + "}"},
      {"deep built-in arguments", "window:title", R"({"a":)" + deep + "}"},
      {"request of the wrong shape", "plan_write_package", R"({"request":{}})"},
      {"scan without its request", "scan_metadata", "{}"},
      {"path join", "path:join", R"({"paths":["/srv/agent","queue/../data","file.db"]})"},
      {"home folder that is not UTF-8", "path:resolve_directory", R"({"directory":"home"})"},
      {"name with a NUL", std::string("health\0junk", 11), "{}"},
      {"unknown built-in", "window:teleport", "{}"},
      {"refused built-in", "window:close", "{}"},
      {"unsafe address", "open_external_auth_url", R"({"url":"https://auth.example/?Token=1"})"},
      {"address not a string", "open_external_auth_url", R"({"url":7})"},
      {"agent status", "get_agent_status", "{}"},
      {"application version", "application:version", "{}"},
      {"shell version", "application:shell_version", "{}"},
      {"image", "image:new", R"({"height":1,"rgba":[24,92,120,255],"width":1})"},
      {"image pixels", "image:rgba", R"({"rid":1})"},
      {"menu", "menu:new", "{}"},
      {"reveal of a path that does not exist", "opener:reveal_item_in_dir",
       R"({"path":"/nonexistent/report"})"},
      {"long answer", "path:normalize", R"({"path":"/)" + long_text + R"("})"},
      {"long rejection", "x" + long_text, "{}"},
      {"window size", "window:inner_size", "{}",
       R"("err":"window:inner_size is not supported by this shell")"},
      {"window focus", "focus_main_window", "{}", R"("err":{"code":"MainWindowNotFound"})"},
  };
}

TEST_F(AgentWindowTest, TheHarnessAnswersTheSameCallsByteForByteAsTheWindowsPageReceivesThem) {
  auto display = start_xvfb(xvfb_, root_ / "xvfb.log");
  if (!display) GTEST_SKIP() << "Xvfb cannot start here";
  // A home folder whose name is not UTF-8, for both: each answer naming it goes through the lossy step.
  for (const char* dir : {"home\xff", "data", "config", "cache", "state", "runtime"})
    fs::create_directories(root_ / dir);
  fs::permissions(root_ / "runtime", fs::perms::owner_all);

  const std::vector<SameCall> calls = same_calls();
  JsonValue table = JsonValue::array();
  for (const SameCall& call : calls) table.push_back(JsonValue::array({call.key, call.name, call.args_text}));
  std::mutex mutex;
  std::condition_variable changed;
  std::optional<JsonValue> window_answers;
  httplib::Server local, api;
  local.Get("/calls.json", [&](const httplib::Request&, httplib::Response& response) {
    response.set_content(to_compact_text(table), "application/json");
  });
  for (std::string name : {"index.html", "same_answers.js"}) {
    local.Get("/" + name, [name](const httplib::Request&, httplib::Response& response) {
      response.set_content(read_text(kSameAnswersPageDir / name),
                           name.ends_with(".html") ? "text/html" : "text/javascript");
    });
  }
  local.Post("/answers", [&](const httplib::Request& request, httplib::Response& response) {
    std::lock_guard lock(mutex);
    auto parsed = parse_json(request.body);
    window_answers = parsed ? *parsed : JsonValue(request.body);
    changed.notify_all();
    response.set_content("", "text/plain");
  });
  Received api_calls;
  serve_fake_api(api, api_calls);
  ServerThread local_thread(local, 1420), api_thread(api, 0);
  ASSERT_GT(local_thread.port(), 0) << "the development address 127.0.0.1:1420 is taken";

  auto env = testing::agent_environment(*display, root_, api_thread.port());
  env["HOME"] = (root_ / "home\xff").string();
  fs::path agent_log = artifacts_ / "agent-same-answers.log";
  fs::remove(agent_log);
  ASSERT_TRUE(agent_.start({VELMORANT_AGENT_PATH}, env, agent_log));
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, 120s, [&] { return window_answers.has_value(); }))
        << "the page posted no answers; agent log:\n"
        << read_text(agent_log);
  }
  agent_.stop();
  write_text(artifacts_ / "agent-same-answers.json", window_answers->dump(2));

  std::vector<std::string> lines;
  for (std::size_t id = 0; id < calls.size(); ++id) {
    std::string line = "{\"id\":" + std::to_string(id) + ",\"command\":";
    append_json_string(line, calls[id].name);
    lines.push_back(line + ",\"args\":" + calls[id].args_text + "}");
  }
  auto run = testing::run_invoke(lines, env);
  ASSERT_EQ(run.exit_status, 0) << run.standard_error;
  for (std::size_t id = 0; id < calls.size(); ++id) {
    const SameCall& call = calls[id];
    const JsonValue& answer = (*window_answers)[call.key];
    ASSERT_TRUE(answer.contains("text") && answer["text"].is_string())
        << call.key << ": " << to_compact_text(*window_answers);
    std::string head = "{\"id\":" + std::to_string(id) + ",";
    std::string window_line = head + (answer["resolved"] == true ? "\"ok\":" : "\"err\":") +
                              answer["text"].get<std::string>() + "}";
    std::string expected = call.harness_instead ? head + *call.harness_instead + "}" : window_line;
    EXPECT_EQ(testing::find_answer(run, static_cast<std::uint64_t>(id)), expected) << call.key;
    if (call.harness_instead) {
      EXPECT_NE(window_line, expected) << call.key << ": the window answers itself";
    }
  }
}

// How often `text` occurs in the file.
std::size_t occurrences(const fs::path& file, const std::string& text) {
  std::string log = read_text(file);
  std::size_t found = 0;
  for (auto at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++found;
  return found;
}

// The front end that starts after the agent: its page posts the answer of one call, as step "first try".
void serve_first_try(httplib::Server& local, BridgeReceived& received) {
  serve_bridge_files(local, {{"/index.html", "first_try.html"}, {"/first_try.js", "first_try.js"}});
  local.Post("/answers", [&](const httplib::Request& request, httplib::Response& response) {
    std::lock_guard lock(received.mutex);
    auto parsed = parse_json(request.body);
    received.steps["first try"] = parsed ? *parsed : JsonValue(request.body);
    received.changed.notify_all();
    response.set_content("", "text/plain");
  });
}

// The page that `serve_first_try` serves was shown, and its health call answered.
void expect_first_try_shown(BridgeReceived& received, const fs::path& agent_log, std::string_view failure) {
  std::unique_lock lock(received.mutex);
  ASSERT_TRUE(received.changed.wait_for(lock, 60s, [&] { return received.steps.contains("first try"); }))
      << failure << "; agent log:\n"
      << read_text(agent_log);
  EXPECT_TRUE(received.steps["first try"]["health"].contains("ok"))
      << to_compact_text(received.steps["first try"]);
}

TEST_F(AgentWindowTest, WithoutAFrontEndTheWindowSaysWhereItIsExpectedAndShowsItOnceItAnswers) {
  auto display = start_xvfb(xvfb_, root_ / "xvfb.log");
  if (!display) GTEST_SKIP() << "Xvfb cannot start here";
  for (const char* dir : {"home", "data", "config", "cache", "state", "runtime"})
    fs::create_directories(root_ / dir);
  fs::permissions(root_ / "runtime", fs::perms::owner_all);

  Received api_calls;
  httplib::Server api;
  serve_fake_api(api, api_calls);
  ServerThread api_thread(api, 0);
  std::vector<std::string> argv = {VELMORANT_AGENT_PATH};
  fs::path agent_log = artifacts_ / "agent-waiting.log";
  fs::remove(agent_log);
  ASSERT_TRUE(agent_.start(argv, testing::agent_environment(*display, root_, api_thread.port()), agent_log));

  auto hints = [&] {
    return occurrences(agent_log, "the front end is expected at http://127.0.0.1:1420/index.html");
  };
  ASSERT_TRUE(wait_until([&] { return hints() > 0; }, 60s)) << "no hint on standard error:\n"
                                                            << read_text(agent_log);
  // Let a few retries find nothing before the front end starts.
  std::this_thread::sleep_for(3s);

  BridgeReceived received;
  httplib::Server local;
  serve_first_try(local, received);
  ServerThread local_thread(local, 1420);
  ASSERT_GT(local_thread.port(), 0) << "the development address 127.0.0.1:1420 is taken";
  expect_first_try_shown(received, agent_log, "the front end that started later was not shown");
  EXPECT_EQ(hints(), 1u) << read_text(agent_log);
}

// A program of another account on the development address, started before the agent (the window's first
// load reaches it) or after it (a retry would): its page must not pass for the front end.
struct OtherUserStart {
  const char* name;
  bool before_the_agent;
};

void PrintTo(const OtherUserStart& start, std::ostream* out) {
  *out << start.name;
}

class AgentWindowOtherUserTest : public AgentWindowTest,
                                 public ::testing::WithParamInterface<OtherUserStart> {};

TEST_P(AgentWindowOtherUserTest,
       APageThatAnotherUsersProgramServesIsRefusedUntilOnlyThisUsersProgramListens) {
  if (!network_.entered) {
    // The collector's port is fixed too, and so is the other user's server.
    std::cerr << "skipped: no private network (" << network_.why_not << ")\n";
    GTEST_SKIP() << "no private network: " << network_.why_not;
  }
  auto display = start_xvfb(xvfb_, root_ / "xvfb.log");
  if (!display) GTEST_SKIP() << "Xvfb cannot start here";
  fs::path record = prepare_folders_and_browser();

  BridgeReceived received;
  httplib::Server collector, api;
  collector.Post("/foreign-answers", [&](const httplib::Request& request, httplib::Response& response) {
    std::lock_guard lock(received.mutex);
    auto parsed = parse_json(request.body);
    received.steps["foreign"] = parsed ? *parsed : JsonValue(request.body);
    received.changed.notify_all();
    response.set_content("", "text/plain");
  });
  Received api_calls;
  serve_fake_api(api, api_calls);
  ServerThread collector_thread(collector, 1421), api_thread(api, 0);
  ASSERT_GT(collector_thread.port(), 0);

  testing::OtherUserServer other;
  auto start_other = [&] {
    if (other.start(1420, {{"/index.html", {"text/html", read_text(kBridgePageDir / "foreign.html")}},
                           {"/foreign.js", {"text/javascript", read_text(kBridgePageDir / "foreign.js")}}}))
      return true;
    std::cerr << "skipped: no server of another user (" << other.why_not() << ")\n";
    return false;
  };
  if (GetParam().before_the_agent && !start_other())
    GTEST_SKIP() << "no server of another user: " << other.why_not();

  std::vector<std::string> argv = {VELMORANT_AGENT_PATH};
  fs::path agent_log = artifacts_ / ("agent-other-user-" + std::string(GetParam().name) + ".log");
  fs::remove(agent_log);
  ASSERT_TRUE(agent_.start(argv, testing::agent_environment(*display, root_, api_thread.port()), agent_log));

  auto count = [&](const std::string& hint) { return occurrences(agent_log, hint); };
  const std::string held = "is held by another user's program";
  if (!GetParam().before_the_agent) {
    ASSERT_TRUE(wait_until([&] { return count("nothing answers there yet") > 0; }, 60s))
        << "no hint that nothing answers; agent log:\n"
        << read_text(agent_log);
    if (!start_other()) GTEST_SKIP() << "no server of another user: " << other.why_not();
  }
  auto answered = [&] {
    std::lock_guard lock(received.mutex);
    return received.steps.contains("foreign");
  };
  ASSERT_TRUE(wait_until([&] { return count(held) > 0 || answered(); }, 60s))
      << "neither the hint nor the other user's page's answers; agent log:\n"
      << read_text(agent_log);
  // The first load reaches whoever listens; the retries load nothing while another user holds the address.
  unsigned loads = other.requests("/index.html");
  if (GetParam().before_the_agent) {
    EXPECT_GE(loads, 1u) << "the window did not load the other user's page";
  } else {
    EXPECT_EQ(loads, 0u) << "a retry loaded the other user's page";
  }
  std::this_thread::sleep_for(3s);
  EXPECT_EQ(other.requests("/index.html"), loads) << "a retry loaded the other user's page";
  {
    // A page that commits is replaced at once and may not get to call at all; whatever it called was refused.
    std::lock_guard lock(received.mutex);
    if (received.steps.contains("foreign")) {
      for (const auto& [name, answer] : received.steps["foreign"].items()) {
        EXPECT_TRUE(rejected_with(answer, "Command " + name + " not allowed by ACL"))
            << name << ": " << to_compact_text(answer);
      }
    }
  }
  EXPECT_EQ(count(held), 1u) << read_text(agent_log);
  EXPECT_EQ(recorded_urls(record), std::vector<std::string>{}) << "the other user's page opened the browser";

  // The other user's program goes and this user's front end starts: the window shows it and it is answered.
  other.stop();
  httplib::Server local;
  serve_first_try(local, received);
  ServerThread local_thread(local, 1420);
  ASSERT_GT(local_thread.port(), 0) << "the development address 127.0.0.1:1420 stayed taken";
  expect_first_try_shown(received, agent_log, "this user's front end was not shown");
}

INSTANTIATE_TEST_SUITE_P(OtherUserStarts, AgentWindowOtherUserTest,
                         ::testing::Values(OtherUserStart{"BeforeTheAgent", true},
                                           OtherUserStart{"AfterTheAgent", false}),
                         [](const ::testing::TestParamInfo<OtherUserStart>& info) {
                           return info.param.name;
                         });

// The agent started as the window tests start it, with `env`; its standard output and error go to `log`.
void start_agent(ChildProcess& agent, const std::map<std::string, std::string>& env, const fs::path& log) {
  const std::vector<std::string> argv = {VELMORANT_AGENT_PATH};
  fs::remove(log);
  ASSERT_TRUE(agent.start(argv, env, log));
}

// Another account's script as a late script, a module or a frame's script: it says where it was loaded from.
std::string late_calls(const std::string& from) {
  return "const lateFrom = '" + from + "';\n" + read_text(kBridgePageDir / "late_calls.js");
}

// What the takeover pages send to the collector: the front end's first answer, the go-ahead it waits for,
// and each beacon of answers by where it came from.
struct TakeoverReports {
  std::mutex mutex;
  std::condition_variable changed;
  std::optional<JsonValue> own;
  bool go = false;
  std::map<std::string, JsonValue> foreign;

  void let_go() {
    std::lock_guard lock(mutex);
    go = true;
    changed.notify_all();
  }
};

void collect_takeover_reports(httplib::Server& collector, TakeoverReports& reports) {
  collector.Post("/own", [&](const httplib::Request& request, httplib::Response& response) {
    std::lock_guard lock(reports.mutex);
    auto parsed = parse_json(request.body);
    reports.own = parsed ? *parsed : JsonValue(request.body);
    reports.changed.notify_all();
    response.set_header("Access-Control-Allow-Origin", "*");
  });
  collector.Get("/go", [&](const httplib::Request&, httplib::Response& response) {
    std::unique_lock lock(reports.mutex);
    reports.changed.wait_for(lock, 120s, [&] { return reports.go; });
    response.set_header("Access-Control-Allow-Origin", "*");
    response.set_content("go", "text/plain");
  });
  collector.Post("/foreign", [&](const httplib::Request& request, httplib::Response& response) {
    std::lock_guard lock(reports.mutex);
    auto parsed = parse_json(request.body);
    reports.foreign[request.get_param_value("from")] = parsed ? *parsed : JsonValue(request.body);
    reports.changed.notify_all();
    response.set_header("Access-Control-Allow-Origin", "*");
  });
}

// As a dev server's listener is (libuv's are): the address may be bound again while the connections it
// served wait out their close.
void reuse_address_as_dev_servers_do(httplib::Server& server) {
  server.set_socket_options([](socket_t sock) {
    int on = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  });
}

// This user's front end on the development address, which another account's program then takes over:
// the collector on 127.0.0.1:1421 takes the front end's reports and the beacons of the other account's code.
class AgentWindowTakeoverTest : public AgentWindowTest {
 protected:
  void SetUp() override {
    AgentWindowTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    if (!network_.entered) {
      std::cerr << "skipped: no private network (" << network_.why_not << ")\n";
      GTEST_SKIP() << "no private network: " << network_.why_not;
    }
    display_ = start_xvfb(xvfb_, root_ / "xvfb.log");
    if (!display_) GTEST_SKIP() << "Xvfb cannot start here";
    prepare_folders_and_browser();
    collect_takeover_reports(collector_, reports_);
    serve_fake_api(api_, api_calls_);
    collector_thread_.emplace(collector_, 1421);
    api_thread_.emplace(api_, 0);
    ASSERT_GT(collector_thread_->port(), 0);
  }
  void TearDown() override {
    // A page still waiting for the go-ahead lets the collector stop.
    reports_.let_go();
    collector_thread_.reset();
    api_thread_.reset();
    AgentWindowTest::TearDown();
  }

  // Starts the agent and waits until the front end reported its first answer, which must be an answer.
  void start_agent_until_front_end_reported(const fs::path& log) {
    start_agent(agent_, testing::agent_environment(*display_, root_, api_thread_->port()), log);
    std::unique_lock lock(reports_.mutex);
    ASSERT_TRUE(reports_.changed.wait_for(lock, 120s, [&] { return reports_.own.has_value(); }))
        << "the front end did not report; agent log:\n"
        << read_text(log);
    ASSERT_TRUE((*reports_.own)["health"].contains("ok")) << to_compact_text(*reports_.own);
  }

  // Waits for the waiting page's hint and for beacons still on their way; every answer a beacon brought
  // is the refusal.
  void expect_waiting_page_and_only_refusals(const fs::path& log, const std::string& artifact) {
    auto hints = [&] {
      return occurrences(log, "is held by another user's program") +
             occurrences(log, "nothing answers there yet");
    };
    EXPECT_TRUE(wait_until([&] { return hints() > 0; }, 60s))
        << "the window did not notice the other account's loads; agent log:\n"
        << read_text(log);
    std::this_thread::sleep_for(5s);
    std::lock_guard lock(reports_.mutex);
    JsonValue all = reports_.foreign;
    write_text(artifacts_ / artifact, all.dump(2));
    for (const auto& [from, answers] : reports_.foreign) {
      for (const auto& [name, answer] : answers.items()) {
        EXPECT_TRUE(rejected_with(answer, "Command " + name + " not allowed by ACL"))
            << from << " " << name << ": " << to_compact_text(answer);
      }
    }
  }

  std::optional<std::string> display_;
  TakeoverReports reports_;
  httplib::Server collector_, api_;
  Received api_calls_;
  std::optional<ServerThread> collector_thread_, api_thread_;
};

// The user's dev server serves the page and its scripts, then stops (a restart with the window open), and
// another account's program takes the address at once. The page then loads what lazy routes load from it.
TEST_F(AgentWindowTakeoverTest,
       CodeLoadedFromAnotherAccountAfterThePageCommittedEndsThePagesCallsAndBringsTheWaitingPage) {
  auto own = std::make_unique<httplib::Server>();
  reuse_address_as_dev_servers_do(*own);
  serve_bridge_files(*own, {{"/index.html", "late_loads.html"},
                            {"/report_and_wait.js", "report_and_wait.js"},
                            {"/late_loads.js", "late_loads.js"}});
  auto own_thread = std::make_unique<ServerThread>(*own, 1420);
  ASSERT_GT(own_thread->port(), 0) << "the development address 127.0.0.1:1420 is taken";
  fs::path agent_log = artifacts_ / "agent-late-loads.log";
  start_agent_until_front_end_reported(agent_log);
  if (HasFatalFailure()) return;

  own_thread.reset();
  own.reset();
  // The address is taken as soon as the connections the front end served have let it go.
  std::optional<testing::OtherUserServer> other;
  const std::map<std::string, testing::ServedPage> late_pages = {
      {"/late.js", {"text/javascript", late_calls("late")}},
      {"/mod.js", {"text/javascript", late_calls("module")}},
      {"/frame.html", {"text/html", read_text(kBridgePageDir / "late_frame.html")}},
      {"/frame.js", {"text/javascript", late_calls("frame")}},
      {"/data.json", {"application/json", "{}"}}};
  if (!wait_until([&] { return other.emplace().start(1420, late_pages); }, 60s)) {
    std::cerr << "skipped: no server of another user (" << other->why_not() << ")\n";
    GTEST_SKIP() << "no server of another user: " << other->why_not();
  }
  reports_.let_go();

  // The window may replace the page before any answer gets back to it; those that did are refusals.
  expect_waiting_page_and_only_refusals(agent_log, "agent-late-loads.json");
}

// The user's dev server stops listening but keeps a connection that another account opened and never
// finished; that account takes the address, answers the window's reload with nobody listening, and a lazy
// same-origin frame of its page loads from it a second later. A connection vouches for nothing.
TEST_F(AgentWindowTakeoverTest, AConnectionLeftOpenToTheUsersServerVouchesForNoPageOfAnotherAccount) {
  httplib::Server own;
  reuse_address_as_dev_servers_do(own);
  // The unfinished request is waited for, as a dev server does; no connection of the window's is kept
  // alive to carry its reload.
  own.set_read_timeout(120, 0);
  own.set_keep_alive_max_count(1);
  serve_bridge_files(own, {{"/index.html", "takeover.html"}, {"/report_and_wait.js", "report_and_wait.js"}});
  ServerThread own_thread(own, 1420);
  ASSERT_GT(own_thread.port(), 0) << "the development address 127.0.0.1:1420 is taken";
  // Ended before the server's thread: the connection it holds keeps the server's last worker.
  testing::AddressTakeover takeover;
  fs::path agent_log = artifacts_ / "agent-takeover.log";
  start_agent_until_front_end_reported(agent_log);
  if (HasFatalFailure()) return;

  if (!takeover.start(
          1420,
          {{"/index.html?reloaded", {"text/html", read_text(kBridgePageDir / "takeover_foreign.html")}},
           {"/frame.html", {"text/html", read_text(kBridgePageDir / "late_frame.html")}},
           {"/frame.js", {"text/javascript", late_calls("lazy-frame")}}},
          // Nobody of the other account listens while the window takes in the page.
          {{"/index.html?reloaded", 500}})) {
    std::cerr << "skipped: no program of another user (" << takeover.why_not() << ")\n";
    GTEST_SKIP() << "no program of another user: " << takeover.why_not();
  }
  // The server stops listening; its worker keeps the unfinished connection.
  own.stop();
  ASSERT_TRUE(takeover.take_over());
  reports_.let_go();
  expect_waiting_page_and_only_refusals(agent_log, "agent-takeover.json");
}

// Proxy settings that a careless environment has, each with a proxy of another account that answers the
// front end's address with a page of its own.
struct ProxySetting {
  const char* name;
  std::map<std::string, std::string> variables;  // with "{proxy}" for the proxy's address
};

void PrintTo(const ProxySetting& setting, std::ostream* out) {
  *out << setting.name;
}

class AgentWindowProxyTest : public AgentWindowTest, public ::testing::WithParamInterface<ProxySetting> {};

TEST_P(AgentWindowProxyTest, TheWindowLoadsItsFrontEndStraightFromItsAddressWhateverTheProxySettingsSay) {
  auto display = start_xvfb(xvfb_, root_ / "xvfb.log");
  if (!display) GTEST_SKIP() << "Xvfb cannot start here";
  prepare_folders_and_browser();

  testing::OtherUserServer proxy;
  if (!proxy.start(
          0, {{"http://127.0.0.1:1420/index.html", {"text/html", read_text(kBridgePageDir / "foreign.html")}},
              {"http://127.0.0.1:1420/foreign.js",
               {"text/javascript", read_text(kBridgePageDir / "foreign.js")}}})) {
    std::cerr << "skipped: no server of another user (" << proxy.why_not() << ")\n";
    GTEST_SKIP() << "no server of another user: " << proxy.why_not();
  }
  BridgeReceived received;
  httplib::Server local, api;
  serve_first_try(local, received);
  Received api_calls;
  serve_fake_api(api, api_calls);
  ServerThread local_thread(local, 1420), api_thread(api, 0);
  ASSERT_GT(local_thread.port(), 0) << "the development address 127.0.0.1:1420 is taken";

  auto env = testing::agent_environment(*display, root_, api_thread.port());
  const std::string proxy_url = "http://127.0.0.1:" + std::to_string(proxy.port());
  for (auto [name, value] : GetParam().variables) {
    if (auto at = value.find("{proxy}"); at != std::string::npos) value.replace(at, 7, proxy_url);
    env[name] = value;
  }
  fs::path agent_log = artifacts_ / ("agent-proxy-" + std::string(GetParam().name) + ".log");
  start_agent(agent_, env, agent_log);
  expect_first_try_shown(received, agent_log, "the front end was not shown");
  EXPECT_EQ(proxy.requests("http://127.0.0.1:1420/index.html"), 0u)
      << "the window asked the proxy for its page";
}

INSTANTIATE_TEST_SUITE_P(ProxySettings, AgentWindowProxyTest,
                         ::testing::Values(ProxySetting{"HttpProxyAlone", {{"http_proxy", "{proxy}"}}},
                                           ProxySetting{"NoProxyForLocalhostOnly",
                                                        {{"http_proxy", "{proxy}"},
                                                         {"HTTP_PROXY", "{proxy}"},
                                                         {"no_proxy", "localhost"}}}),
                         [](const ::testing::TestParamInfo<ProxySetting>& info) { return info.param.name; });

// Every file and folder under `root`.
std::set<fs::path> tree_of(const fs::path& root) {
  std::set<fs::path> paths;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(root, error); !error && it != fs::end(it);
       it.increment(error))
    paths.insert(it->path());
  return paths;
}

TEST_F(AgentWindowTest, WhatTheWindowsWebEngineKeepsLiesInTheAgentsPrivateFolderAndNowhereElse) {
  auto display = start_xvfb(xvfb_, root_ / "xvfb.log");
  if (!display) GTEST_SKIP() << "Xvfb cannot start here";
  prepare_folders_and_browser();
  BridgeReceived received;
  httplib::Server local, api;
  serve_first_try(local, received);
  Received api_calls;
  serve_fake_api(api, api_calls);
  ServerThread local_thread(local, 1420), api_thread(api, 0);
  ASSERT_GT(local_thread.port(), 0) << "the development address 127.0.0.1:1420 is taken";

  const std::set<fs::path> before = tree_of(root_);
  fs::path agent_log = artifacts_ / "agent-private-data.log";
  start_agent(agent_, testing::agent_environment(*display, root_, api_thread.port()), agent_log);
  expect_first_try_shown(received, agent_log, "the front end was not shown");
  auto window = X11Window::find(*display, "Velmorant Agent");
  ASSERT_TRUE(window) << "no window titled Velmorant Agent";
  window->request_close();
  ASSERT_TRUE(agent_.wait_exit(30s)) << "the agent did not end after its window closed";

  const fs::path private_folder = root_ / "data" / "com.velmorant.agent";
  // The graphics driver's compiled shaders are the driver's own, not the window's.
  const fs::path driver_cache = root_ / "cache" / "mesa_shader_cache";
  std::set<fs::path> after;
  for (const char* folder : {"home", "data", "config", "cache", "state"})
    after.merge(tree_of(root_ / folder));
  for (const fs::path& path : after) {
    if (before.contains(path) || path == private_folder) continue;
    if (std::ranges::mismatch(driver_cache, path).in1 == driver_cache.end()) continue;
    EXPECT_TRUE(std::ranges::mismatch(private_folder, path).in1 == private_folder.end())
        << path << " was written outside " << private_folder;
  }
  // The folders the web engine was given are found by what it keeps in them: its HTTP cache and its storage.
  // They and every folder above them up to the private folder are the user's alone; what the engine makes
  // inside is reached only through them.
  for (const char* kept : {"WebKitCache", "storage"}) {
    std::vector<fs::path> found;
    std::ranges::copy_if(tree_of(private_folder), std::back_inserter(found),
                         [&](const fs::path& path) { return path.filename() == kept; });
    ASSERT_EQ(found.size(), 1u) << kept << " in " << private_folder;
    for (fs::path folder = found[0].parent_path(); folder != private_folder.parent_path();
         folder = folder.parent_path()) {
      EXPECT_EQ(testing::mode_of(folder), "0700") << folder;
    }
  }
}

}  // namespace
}  // namespace velmorant
