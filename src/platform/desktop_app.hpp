#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/shell.hpp"
#include "support/json_value.hpp"

namespace velmorant {

// The one window the desktop shell opens.
struct DesktopWindowConfig {
  std::string app_name;
  std::string app_version;
  std::string app_identifier;
  std::string label;
  std::string title;
  std::string url;
  std::string local_origin;  // the application's own content: only its pages may reach the agent
  int width = 0, height = 0;
  int min_width = 0, min_height = 0;
  std::string content_security_policy;  // applied to every page of the window
  int icon_width = 0, icon_height = 0;
  std::vector<std::uint8_t> icon_rgba;
};

// One call of the page's `window.velmorant.invoke(name, args)`. `respond` may be called from any thread,
// exactly once; the answer reaches the page on the main thread.
struct PageCall {
  std::string name;  // byte for byte as the page sent it
  JsonValue args;    // as the page sent them, object or not; null when they could not be read
  std::string window_label;
  std::string page_url;  // the committed address of the document that made the call
  std::function<void(bool resolved, std::string json)> respond;
  std::optional<std::string> args_error{};  // the parser's message for arguments that could not be read
  bool from_current_page = true;            // false once the window shows another document
};

class DesktopHandlers {
 public:
  virtual ~DesktopHandlers() = default;
  // Once, on the main thread, after the window exists.
  virtual void on_ready(Shell& shell) = 0;
  // On the main thread, for every call of the page.
  virtual void on_page_call(Shell& shell, PageCall call) = 0;
};

// Opens the window and runs the event loop on the calling thread until the window closes; an error when the
// shell cannot start (no display, say).
std::expected<void, std::string> run_desktop(const DesktopWindowConfig& config, DesktopHandlers& handlers);

}  // namespace velmorant
