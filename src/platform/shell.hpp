#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/managed_state.hpp"
#include "support/json_value.hpp"
#include "support/task_runtime.hpp"

namespace velmorant {

// A built-in command of the shell as the call's name resolved it: "{group}:{command}".
struct BuiltinName {
  std::string_view group;
  std::string_view command;

  std::string full_name() const;
};

// A web view window of the shell, found by its label.
class ShellWindow {
 public:
  virtual ~ShellWindow() = default;
  // Makes the window visible, leaving a minimised or maximised state alone.
  virtual std::expected<void, std::string> show() = 0;
  // Brings a visible, not minimised window to the foreground.
  virtual std::expected<void, std::string> set_focus() = 0;
};

// What the commands need of the desktop shell. One backend per platform: the GTK/WebKitGTK one of the
// desktop agent and the headless one of the harness and the tests.
class Shell {
 public:
  virtual ~Shell() = default;

  // The window with this label, or null when none exists.
  virtual ShellWindow* find_window(std::string_view label) = 0;

  // Hands a URL to the system's default handler.
  virtual std::expected<void, std::string> open_url(std::string_view url) = 0;

  // The per-user roaming application-data folder (without the application identifier), if it resolves.
  virtual std::optional<std::filesystem::path> roaming_app_data_dir() = 0;

  // Runs a task on the main thread (the thread that answers the page's calls).
  virtual void dispatch(std::function<void()> task) = 0;

  // Runs one of the shell's built-in commands for the page of a window, on the main thread, after the
  // caller's grant was checked: the reply as JSON text, or the rejection as plain text.
  virtual std::expected<std::string, std::string> run_builtin(BuiltinName name, const JsonValue& args,
                                                              std::string_view window_label);

  ManagedState& state() { return state_; }
  TaskRuntime& runtime() { return runtime_; }

 private:
  ManagedState state_;
  ThreadTaskRuntime runtime_;
};

}  // namespace velmorant
