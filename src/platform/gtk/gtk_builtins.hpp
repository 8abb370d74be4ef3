#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <expected>
#include <map>
#include <set>
#include <string>
#include <string_view>

#include "platform/desktop_app.hpp"
#include "support/json_value.hpp"

namespace velmorant {

// The shell's built-in commands for the one window, over GTK, GDK and WebKit. Every command answers JSON
// text or a plain-text rejection; menus and trays are not supported by this shell.
class GtkBuiltins {
 public:
  GtkBuiltins(const DesktopWindowConfig& config, GtkWindow* window, WebKitWebView* view)
      : config_(config), window_(window), view_(view) {}
  ~GtkBuiltins();
  GtkBuiltins(const GtkBuiltins&) = delete;
  GtkBuiltins& operator=(const GtkBuiltins&) = delete;

  using Answer = std::expected<JsonValue, std::string>;

  std::expected<std::string, std::string> run(std::string_view full_name, const JsonValue& args);

  // The window shows a new document: the listeners that the page before it registered end with it.
  void end_page();

 private:
  Answer run_application(std::string_view command, const JsonValue& args);
  Answer run_event(std::string_view command, const JsonValue& args);
  Answer run_image(std::string_view command, const JsonValue& args);
  Answer run_opener(std::string_view command, const JsonValue& args);
  Answer run_path(std::string_view command, const JsonValue& args);
  Answer run_resources(std::string_view command, const JsonValue& args);
  Answer run_webview(std::string_view command, const JsonValue& args);
  Answer run_window(std::string_view command, const JsonValue& args);

  std::uint32_t add_image(GdkPixbuf* pixbuf);
  std::expected<GdkPixbuf*, std::string> find_image(const JsonValue& args);
  void deliver_event(const std::string& event, const JsonValue& payload);
  double scale() const;

  const DesktopWindowConfig& config_;
  GtkWindow* window_;
  WebKitWebView* view_;
  std::uint32_t next_id_ = 1;
  std::map<std::uint32_t, GdkPixbuf*> images_;
  std::set<std::pair<std::string, std::uint32_t>> event_listeners_;
  std::set<std::pair<std::string, std::uint32_t>> app_listeners_;
  bool inspector_open_ = false;
};

}  // namespace velmorant
