#pragma once

#include "platform/desktop_app.hpp"
#include "shell/builtin_commands.hpp"
#include "shell/dispatcher.hpp"

namespace velmorant {

// "Command {name} not allowed by ACL" as a JSON string.
CallAnswer command_not_allowed(std::string_view name);

// Decides every call of the page: built-in commands by their grant, the application's nine commands by the
// same rule (window "main", local content), anything else is not found.
class PageCallRouter {
 public:
  PageCallRouter(Shell& shell, Dispatcher& dispatcher) : shell_(shell), dispatcher_(dispatcher) {}

  void route(PageCall call);

 private:
  void route_builtin(const BuiltinCommand& command, PageCall call);

  Shell& shell_;
  Dispatcher& dispatcher_;
};

}  // namespace velmorant
