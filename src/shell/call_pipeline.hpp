#pragma once

#include "platform/page_call.hpp"
#include "platform/shell.hpp"
#include "shell/builtin_commands.hpp"
#include "shell/dispatcher.hpp"

namespace velmorant {

// The one door of every call, from the window's page or from the harness. The name is resolved once (a
// built-in command of the catalogue or one of the nine application commands), the caller's grant is
// checked once, the arguments are read once, and the call is answered exactly once through its sink: on the
// calling thread, or later from its task for "scan_metadata", whose arguments are read in that task too
// (when no thread can be had for the task, the scan is answered on the calling thread with its error).
class CallPipeline {
 public:
  explicit CallPipeline(Shell& shell, DispatcherServices services = {})
      : shell_(shell), services_(std::move(services)) {}
  CallPipeline(const CallPipeline&) = delete;
  CallPipeline& operator=(const CallPipeline&) = delete;

  // The one handler of every call, on the main thread (the thread that runs the window's event loop, or
  // the harness's reader).
  void invoke_handler(PageCall call);

  // The window shows another document: what the page before it registered ends with it.
  void end_page() { builtins_.end_page(); }

  // What the built-in commands keep between calls (where a test finds the user's folders, say).
  BuiltinState& builtin_state() { return builtins_; }

 private:
  void call_builtin(const BuiltinCommand& command, PageCall call);
  void call_application(const ApplicationCommand& command, PageCall call);

  Shell& shell_;
  DispatcherServices services_;
  BuiltinState builtins_;
};

}  // namespace velmorant
