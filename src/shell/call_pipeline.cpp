#include "shell/call_pipeline.hpp"

#include <memory>

#include "platform/heap_release.hpp"
#include "shell/app_config.hpp"
#include "support/json_parse.hpp"
#include "support/json_write.hpp"
#include "support/text.hpp"

namespace velmorant {
namespace {

// Every answer leaves here: the page parses it as JSON text, so bytes that are not UTF-8 go as U+FFFD.
void answer(AnswerSink& sink, CallAnswer answer) {
  sink.send(answer.resolved, to_valid_utf8(std::move(answer.json)));
}

// Judged by the document that made the call, never by what the window shows or is loading now.
bool is_application_caller(const PageCaller& caller) {
  return caller.from_current_page && caller.window_label == kMainWindowLabel &&
         is_local_content(caller.page_url);
}

bool may_call_builtin(const BuiltinCommand& command, const PageCaller& caller) {
  return !is_denied_builtin(command) && command.grant && caller.from_current_page &&
         grant_admits(*command.grant, caller);
}

CallAnswer run_builtin(const BuiltinCommand& command, BuiltinCall& call, std::string_view window_label) {
  std::optional<BuiltinAnswer> answered;
  if (BuiltinBody body = command.handler.body()) {
    answered = body(call);
  } else if (std::optional<WindowBuiltin> window = command.handler.window()) {
    answered = call.shell.run_window_builtin(*window, call.args, window_label);
  }
  if (!answered) return command_not_supported(command.full_name());
  if (!*answered) return reject_with_text(answered->error());
  return CallAnswer::resolve(to_compact_text(**answered));
}

// Reads the arguments, takes the command's page argument, then runs the body; the first failure answers.
CallAnswer run_application(const ApplicationCommand& command, Shell& shell,
                           const DispatcherServices& services, std::string_view args_text) {
  auto args = parse_json(args_text);
  if (!args) {
    if (command.argument) return invalid_args(*command.argument, command.name, args.error());
    return unreadable_args(command.name, args.error());
  }
  const JsonValue* argument = nullptr;
  if (command.argument) {
    auto found = args->is_object() ? args->find(std::string(*command.argument)) : args->end();
    if (found == args->end())
      return invalid_args(*command.argument, command.name, missing_key_text(command.name, *command.argument));
    argument = &*found;
  }
  return command.run({shell, services, command, argument});
}

}  // namespace

void CallPipeline::invoke_handler(PageCall call) {
  if (const BuiltinCommand* builtin = find_builtin_command(call.name)) {
    call_builtin(*builtin, std::move(call));
  } else if (const ApplicationCommand* command = match_command_name(call.name)) {
    call_application(*command, std::move(call));
  } else {
    answer(*call.sink, command_not_found(call.name));
  }
}

void CallPipeline::call_builtin(const BuiltinCommand& command, PageCall call) {
  if (!may_call_builtin(command, call.caller)) {
    answer(*call.sink, command_not_allowed(command.full_name()));
    return;
  }
  auto args = parse_json(call.args_text.view());
  if (!args) {
    answer(*call.sink, unreadable_args(command.full_name(), args.error()));
    return;
  }
  BuiltinCall builtin{*args, shell_, builtins_};
  answer(*call.sink, run_builtin(command, builtin, call.caller.window_label));
}

void CallPipeline::call_application(const ApplicationCommand& command, PageCall call) {
  // The application's own commands plan writes, scan addresses and open links: only its own front end in
  // its own window may call them.
  if (!is_application_caller(call.caller)) {
    answer(*call.sink, command_not_allowed(command.name));
    return;
  }
  if (command.runs_on == RunsOn::main_thread) {
    answer(*call.sink, run_application(command, shell_, services_, call.args_text.view()));
    return;
  }
  // The arguments' text moves into the task and is read there; the task answers from its own thread.
  TaskRuntime& tasks = services_.tasks ? *services_.tasks : shell_.runtime();
  auto sink = std::shared_ptr<AnswerSink>(std::move(call.sink));
  auto started = tasks.spawn(
      [&command, &shell = shell_, services = services_, args_text = std::move(call.args_text), sink] {
        // A task's reply is the last of its memory to go: the heap counts as in use until it is handed on.
        const HeapInUse heap_in_use;
        answer(*sink, run_application(command, shell, services, args_text.view()));
      });
  // No thread could be had and the task was dropped unrun: the call is answered here, once.
  if (!started) answer(*sink, command.unstarted());
}

}  // namespace velmorant
