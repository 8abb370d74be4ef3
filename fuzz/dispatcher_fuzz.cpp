// The call pipeline fed a command name and arbitrary argument bytes as the application's page sends them,
// every body running against fakes: the OData publication answers from the input's own bytes and the file
// system is in memory.
//
// Input: the command name, a newline, the arguments' text, a newline, then up to three blocks separated by
// "\n%%\n": the service document reply, the $metadata reply and the .epf file's bytes. A reply block
// starting with "!" and three digits answers with that status instead of 200.
//
// Every call must be answered exactly once, with JSON text. Built-ins that reach the machine's own files or
// opener are left out.
#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

#include "platform/headless_shell.hpp"
#include "platform/memory_file_system.hpp"
#include "platform/scripted_http_client.hpp"
#include "shell/agent_run.hpp"
#include "shell/call_pipeline.hpp"
#include "support/json_parse.hpp"
#include "support/task_runtime.hpp"

namespace {

std::string_view take_line(std::string_view& input) {
  const std::size_t end = input.find('\n');
  std::string_view line = input.substr(0, end);
  input = end == std::string_view::npos ? std::string_view{} : input.substr(end + 1);
  return line;
}

std::array<std::string, 3> split_blocks(std::string_view rest) {
  static constexpr std::string_view kSeparator = "\n%%\n";
  std::array<std::string, 3> blocks;
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    const std::size_t end = i + 1 < blocks.size() ? rest.find(kSeparator) : std::string_view::npos;
    blocks[i] = rest.substr(0, end);
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + kSeparator.size());
  }
  return blocks;
}

// Counts the answers of one call and checks that each is JSON text.
class CountingSink final : public velmorant::AnswerSink {
 public:
  CountingSink(int& answers, bool& answered_json) : answers_(answers), answered_json_(answered_json) {}
  void send(bool /*resolved*/, std::string json) override {
    ++answers_;
    answered_json_ = answered_json_ && velmorant::parse_json(json).has_value();
  }

 private:
  int& answers_;
  bool& answered_json_;
};

bool reaches_the_machine(std::string_view name) {
  return name == "image:from_path" || name.starts_with("opener:");
}

velmorant::ScriptedReply reply_from(const std::string& block) {
  velmorant::ScriptedReply reply{200, block, true};
  if (block.size() >= 4 && block[0] == '!' && std::isdigit(static_cast<unsigned char>(block[1])) &&
      std::isdigit(static_cast<unsigned char>(block[2])) &&
      std::isdigit(static_cast<unsigned char>(block[3]))) {
    reply.status = std::stoi(block.substr(1, 3));
    reply.body = block.substr(4);
  }
  return reply;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::string name(take_line(input));
  if (reaches_the_machine(name)) return 0;
  const std::string args(take_line(input));
  const std::array<std::string, 3> blocks = split_blocks(input);

  std::ostringstream opener_log;
  velmorant::HeadlessShell shell(opener_log);
  velmorant::InlineTaskRuntime tasks;
  velmorant::DispatcherServices services;
  services.tasks = &tasks;
  services.make_http_client = velmorant::scripted_http_client_factory(
      [&](const velmorant::HttpRequest& request) -> std::optional<velmorant::ScriptedReply> {
        return reply_from(request.url.ends_with("/$metadata") ? blocks[1] : blocks[0]);
      },
      1 + blocks[0].size() % 4096);
  services.make_file_system = [&] {
    auto files = std::make_unique<velmorant::MemoryFileSystem>();
    files->add_file(R"(C:\1cv8\bin\1cv8c.exe)", "client");
    files->add_file(R"(C:\data\report.epf)", blocks[2]);
    files->add_directory(R"(C:\data\base)");
    return files;
  };
  velmorant::CallPipeline pipeline(shell, std::move(services));

  int answers = 0;
  bool answered_json = true;
  pipeline.invoke_handler(
      {name, args, velmorant::main_window_caller(), std::make_unique<CountingSink>(answers, answered_json)});
  if (answers != 1) std::abort();
  if (!answered_json) std::abort();
  return 0;
}
