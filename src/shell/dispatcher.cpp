#include "shell/dispatcher.hpp"

#include "shell/agent_status.hpp"
#include "shell/command_args.hpp"
#include "shell/external_url.hpp"
#include "shell/health.hpp"
#include "shell/window_focus.hpp"

namespace velmorant {

CallAnswer command_not_found(std::string_view name) {
  return reject_with_text("Command " + std::string(name) + " not found");
}

bool Dispatcher::invoke_handler(CommandCall call) {
  std::optional<CommandName> command = match_command_name(call.name);
  if (!command) return false;
  if (spawn_task(*command, call)) return true;
  std::optional<CallAnswer> answer = run_on_main_thread(*command, call.args);
  if (!answer) return false;
  call.respond(std::move(*answer));
  return true;
}

bool Dispatcher::spawn_task(CommandName command, CommandCall& /*call*/) {
  switch (command) {
    default:
      return false;
  }
}

std::optional<CallAnswer> Dispatcher::run_on_main_thread(CommandName command, const JsonValue& args) {
  switch (command) {
    case CommandName::health:
      return reply_with(health_reply(kAgentVersion));
    case CommandName::get_agent_status:
      return reply_with(agent_status_reply());
    case CommandName::focus_main_window: {
      auto focused = focus_main_window(shell_);
      if (!focused) return reject_with(focused.error());
      return reply_null();
    }
    case CommandName::open_external_auth_url: {
      auto url = take_argument<std::string>(args, "url", "open_external_auth_url");
      if (!url) return url.error();
      auto opened = open_external_auth_url(shell_, *url);
      if (!opened) return reject_with_text(wire_name(opened.error()));
      return reply_null();
    }
    default:
      return std::nullopt;
  }
}

}  // namespace velmorant
