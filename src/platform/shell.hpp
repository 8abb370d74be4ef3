#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/builtin_arguments.hpp"
#include "platform/managed_state.hpp"
#include "platform/window_builtin.hpp"
#include "support/json_value.hpp"
#include "support/task_runtime.hpp"

namespace velmorant {

// An emitted event as the page's listeners get it: its name and its payload as compact JSON text in valid
// UTF-8, made once for all the listeners it goes to.
struct EmittedEvent {
  std::string event_text;
  std::string payload_text;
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
  Shell() = default;
  // A shell whose run time gets its threads from `start` (a test's, which can refuse).
  explicit Shell(ThreadStart start) : runtime_(std::move(start)) {}
  virtual ~Shell() = default;

  // The window with this label, or null when none exists.
  virtual ShellWindow* find_window(std::string_view label) = 0;

  // Hands a URL to the system's default handler.
  virtual std::expected<void, std::string> open_url(std::string_view url) = 0;

  // Shows a file or folder that exists in the file manager, selected where the desktop allows it.
  virtual std::expected<void, std::string> reveal_item_in_dir(std::string_view path) = 0;

  // The per-user roaming application-data folder (without the application identifier), if it resolves.
  virtual std::optional<std::filesystem::path> roaming_app_data_dir() = 0;

  // Runs a built-in command that needs the window, for the page of window `window_label`, on the main
  // thread, after the caller's grant was checked. None when this shell has no window to answer it from.
  virtual std::optional<BuiltinAnswer> run_window_builtin(WindowBuiltin which, const JsonValue& args,
                                                          std::string_view window_label);

  // Hands an emitted event to these listeners of the window's page, oldest first, on the main thread: one
  // text for all of them, never a copy per listener. A shell without a page has nobody to hand it to.
  virtual void deliver_event(std::span<const std::uint32_t> listeners, const EmittedEvent& event);

  ManagedState& state() { return state_; }
  ThreadTaskRuntime& runtime() { return runtime_; }

 private:
  ManagedState state_;
  ThreadTaskRuntime runtime_;
};

}  // namespace velmorant
