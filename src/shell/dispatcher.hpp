#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "integrations/metadata/metadata_scan.hpp"
#include "platform/file_system.hpp"
#include "platform/shell.hpp"
#include "shell/command_args.hpp"

namespace velmorant {

// What the command bodies reach outside the process through; the machine's own unless a test or fuzzer
// hands in fakes. `tasks` runs "scan_metadata" (the shell's run time when null).
struct DispatcherServices {
  std::function<std::unique_ptr<FileSystem>()> make_file_system = make_local_file_system;
  HttpClientFactory make_http_client = velmorant::make_http_client;
  TaskRuntime* tasks = nullptr;
};

// Where an application command's body runs: to completion on the main thread, or as a task of the shared
// run time that answers later.
enum class RunsOn { main_thread, task };

struct ApplicationCommand;

// What one body is given: the shell, the services, and its page argument as the call sent it (null for a
// command that takes none).
struct CommandRun {
  Shell& shell;
  const DispatcherServices& services;
  const ApplicationCommand& command;
  const JsonValue* argument = nullptr;

  // The page argument decoded into the command's request record, or the call's argument error.
  template <class T>
  std::expected<T, CallAnswer> decode() const;
};

// One of the nine commands of the front end: its name, the one page argument it takes ("request", "url")
// or none, where it runs, and its body; for a task, what it answers when no thread can be had to run it.
struct ApplicationCommand {
  std::string_view name;
  std::optional<std::string_view> argument;
  RunsOn runs_on = RunsOn::main_thread;
  CallAnswer (*run)(const CommandRun& run) = nullptr;
  CallAnswer (*unstarted)() = nullptr;
};

// The nine commands, in the order their names are tried.
std::span<const ApplicationCommand> application_commands();

// The command of exactly this name (compared by length in bytes, then byte by byte), or null.
const ApplicationCommand* match_command_name(std::string_view name);

template <class T>
std::expected<T, CallAnswer> CommandRun::decode() const {
  auto value = read_json<T>(*argument);
  if (!value) return std::unexpected(invalid_args(*command.argument, command.name, value.error()));
  return std::move(*value);
}

}  // namespace velmorant
