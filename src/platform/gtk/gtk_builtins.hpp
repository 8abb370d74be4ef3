#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <expected>
#include <map>
#include <set>
#include <span>
#include <string>
#include <string_view>

#include "platform/builtin_arguments.hpp"
#include "platform/desktop_app.hpp"
#include "platform/gtk/gobject_ptr.hpp"
#include "platform/path_commands.hpp"
#include "support/json_value.hpp"

namespace velmorant {

// Hands an address to the system's default handler; one holding a NUL byte is refused, never cut.
std::expected<void, std::string> launch_default_for_uri(std::string_view uri);

// The shell's built-in commands for the one window, over GTK, GDK and WebKit. Every command answers JSON
// text or a plain-text rejection; menus and trays are not supported by this shell.
class GtkBuiltins {
 public:
  GtkBuiltins(const DesktopWindowConfig& config, GtkWindow* window, WebKitWebView* view)
      : config_(config), window_(window), view_(view) {}
  GtkBuiltins(const GtkBuiltins&) = delete;
  GtkBuiltins& operator=(const GtkBuiltins&) = delete;

  std::expected<std::string, std::string> run(BuiltinName name, const JsonValue& args);

  // The window shows a new document: the listeners that the page before it registered end with it.
  void end_page();

 private:
  struct WindowView;
  // One command this shell runs: on the shell's state, or on the window's present state for the
  // window queries (which refuse a window label other than the window's own).
  struct Command {
    std::string_view group;
    std::string_view command;
    BuiltinAnswer (*run)(GtkBuiltins& self, const JsonValue& args) = nullptr;
    BuiltinAnswer (*query_window)(const WindowView& window, const JsonValue& args) = nullptr;
  };
  static std::span<const Command> commands();

  BuiltinAnswer answer(BuiltinName name, const JsonValue& args);
  std::expected<WindowView, std::string> window_view(const JsonValue& args);
  std::uint32_t add_image(GObjectPtr<GdkPixbuf> pixbuf);
  std::expected<GdkPixbuf*, std::string> find_image(const JsonValue& args);
  void deliver_event(const std::string& event, const JsonValue& payload);
  double scale() const;

  const DesktopWindowConfig& config_;
  GtkWindow* window_;
  WebKitWebView* view_;
  std::uint32_t next_id_ = 1;
  std::map<std::uint32_t, GObjectPtr<GdkPixbuf>> images_;
  std::set<std::pair<std::string, std::uint32_t>> event_listeners_;
  std::set<std::pair<std::string, std::uint32_t>> app_listeners_;
  bool inspector_open_ = false;
};

}  // namespace velmorant
