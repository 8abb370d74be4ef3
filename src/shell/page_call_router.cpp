#include "shell/page_call_router.hpp"

#include "shell/app_config.hpp"
#include "shell/command_args.hpp"
#include "shell/window_focus.hpp"

namespace velmorant {
namespace {

void answer(const PageCall& call, CallAnswer answer) {
  call.respond(answer.resolved, std::move(answer.json));
}

// Judged by the document that made the call, never by what the window shows or is loading now.
bool is_application_caller(const PageCall& call) {
  return call.from_current_page && call.window_label == kMainWindowLabel && is_local_content(call.page_url);
}

// Arguments that could not be read reject the call, in the command's own argument error where it has one.
CallAnswer unreadable_args_answer(const PageCall& call, std::string_view full_name) {
  std::optional<CommandName> command = match_command_name(call.name);
  std::optional<std::string_view> key = command ? page_argument_key(*command) : std::nullopt;
  if (key) return invalid_args(*key, full_name, *call.args_error);
  return unreadable_args(full_name, *call.args_error);
}

}  // namespace

CallAnswer command_not_allowed(std::string_view name) {
  return reject_with_text("Command " + std::string(name) + " not allowed by ACL");
}

void PageCallRouter::route(PageCall call) {
  if (const BuiltinCommand* builtin = find_builtin_command(call.name)) {
    route_builtin(*builtin, std::move(call));
    return;
  }
  if (!match_command_name(call.name)) {
    answer(call, command_not_found(call.name));
    return;
  }
  // The application's own commands plan writes, scan addresses and open links: only its own front end in
  // its own window may call them.
  if (!is_application_caller(call)) {
    answer(call, command_not_allowed(call.name));
    return;
  }
  if (call.args_error) {
    answer(call, unreadable_args_answer(call, call.name));
    return;
  }
  auto respond = call.respond;
  std::string name = call.name;
  CommandCall command{std::move(call.name), std::move(call.args),
                      [respond](CallAnswer answer) { respond(answer.resolved, std::move(answer.json)); }};
  if (!dispatcher_.invoke_handler(std::move(command))) respond(false, command_not_found(name).json);
}

void PageCallRouter::route_builtin(const BuiltinCommand& command, PageCall call) {
  std::string full_name = command.full_name();
  if (is_denied_builtin(command) || !command.grant || !call.from_current_page ||
      !grant_admits(*command.grant, {call.window_label, call.page_url})) {
    answer(call, command_not_allowed(full_name));
    return;
  }
  if (call.args_error) {
    answer(call, unreadable_args_answer(call, full_name));
    return;
  }
  if (command.group == BuiltinGroup::opener && command.command == "open_url") {
    auto url = take_argument<std::string>(call.args, "url", full_name);
    if (!url) {
      answer(call, url.error());
      return;
    }
    auto scoped = opener_scoped_url(*url);
    if (!scoped) {
      answer(call, reject_with_text("URL " + *url + " is outside the opener's scope"));
      return;
    }
    call.args["url"] = *scoped;  // the browser gets the URL that was checked
  }
  auto result = shell_.run_builtin(command.name(), call.args, call.window_label);
  if (result) {
    call.respond(true, std::move(*result));
  } else {
    answer(call, reject_with_text(result.error()));
  }
}

}  // namespace velmorant
