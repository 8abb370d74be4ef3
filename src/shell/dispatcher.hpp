#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "integrations/metadata/metadata_scan.hpp"
#include "platform/file_system.hpp"
#include "platform/shell.hpp"
#include "shell/command_call.hpp"
#include "shell/command_names.hpp"

namespace velmorant {

// The rejection of a call that no handler takes: "Command {name} not found" as a JSON string.
CallAnswer command_not_found(std::string_view name);

// What the command bodies reach outside the process through; the machine's own unless a test or fuzzer
// hands in fakes. `tasks` runs "scan_metadata" (the shell's run time when null).
struct DispatcherServices {
  std::function<std::unique_ptr<FileSystem>()> make_file_system = make_local_file_system;
  HttpClientFactory make_http_client = velmorant::make_http_client;
  TaskRuntime* tasks = nullptr;
};

// The one handler of the page's calls of the nine application commands.
class Dispatcher {
 public:
  explicit Dispatcher(Shell& shell, DispatcherServices services = {})
      : shell_(shell), services_(std::move(services)) {}

  // Answers every call it takes exactly once (at once, or later for "scan_metadata"); answers false for a
  // call it does not take, which the shell then rejects itself.
  bool invoke_handler(CommandCall call);

 private:
  // The synchronous bodies; none for a name whose body this build lacks.
  std::optional<CallAnswer> run_on_main_thread(CommandName command, const JsonValue& args);
  bool spawn_task(CommandName command, CommandCall& call);

  Shell& shell_;
  DispatcherServices services_;
};

}  // namespace velmorant
