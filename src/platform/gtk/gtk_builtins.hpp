#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <span>
#include <string>

#include "platform/builtin_arguments.hpp"
#include "platform/desktop_app.hpp"
#include "platform/shell.hpp"
#include "platform/window_builtin.hpp"
#include "support/json_value.hpp"

namespace velmorant {

// The built-in commands that need the one window, over GTK, GDK and WebKit, found by the enumerator the
// catalogue of built-in commands names; and the delivery of events into the window's page. Every command
// answers a JSON value or a plain-text rejection.
class GtkBuiltins {
 public:
  GtkBuiltins(const DesktopWindowConfig& config, GtkWindow* window, WebKitWebView* view)
      : config_(config), window_(window), view_(view) {}
  GtkBuiltins(const GtkBuiltins&) = delete;
  GtkBuiltins& operator=(const GtkBuiltins&) = delete;

  BuiltinAnswer run(WindowBuiltin which, const JsonValue& args);

  // Hands an emitted event to each of these listeners of the page, in one call into the page.
  void deliver_event(std::span<const std::uint32_t> listeners, const EmittedEvent& event);

 private:
  struct WindowView;
  // One command: on the web view and the shell's state, or on the window's present state for the window
  // queries (which refuse a window label other than the window's own).
  struct Command {
    WindowBuiltin which;
    BuiltinAnswer (*run)(GtkBuiltins& self, const JsonValue& args) = nullptr;
    BuiltinAnswer (*query_window)(const WindowView& window, const JsonValue& args) = nullptr;
  };
  static const Command& command(WindowBuiltin which);

  std::expected<WindowView, std::string> window_view(const JsonValue& args);
  double scale() const;

  const DesktopWindowConfig& config_;
  GtkWindow* window_;
  WebKitWebView* view_;
  bool inspector_open_ = false;
};

}  // namespace velmorant
