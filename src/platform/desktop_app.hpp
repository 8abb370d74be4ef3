#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "platform/page_call.hpp"
#include "platform/shell.hpp"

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

class DesktopHandlers {
 public:
  virtual ~DesktopHandlers() = default;
  // Once, on the main thread, after the window exists.
  virtual void on_ready(Shell& shell) = 0;
  // On the main thread, for every call of the page's `window.velmorant.invoke(name, args)`.
  virtual void on_page_call(Shell& shell, PageCall call) = 0;
  // On the main thread, when the window starts to show another top-level document.
  virtual void on_new_document(Shell& shell) = 0;
};

// Opens the window and runs the event loop on the calling thread until the window closes; an error when the
// shell cannot start (no display, say).
std::expected<void, std::string> run_desktop(const DesktopWindowConfig& config, DesktopHandlers& handlers);

}  // namespace velmorant
