#pragma once

#include <optional>
#include <string>

namespace velmorant::testing {

struct WindowGeometry {
  int width = 0;
  int height = 0;
};

// A top-level window of an X display, found by its title; the few requests a window manager would make.
class X11Window {
 public:
  ~X11Window();
  X11Window(const X11Window&) = delete;
  X11Window& operator=(const X11Window&) = delete;

  // The viewable top-level window with this title on the display, or none.
  static std::optional<X11Window> find(const std::string& display, const std::string& title);
  X11Window(X11Window&& other) noexcept;

  unsigned long id() const { return window_; }
  WindowGeometry geometry() const;
  // The minimum size the program asks for in its size hints (0 by 0 when it asks for none).
  WindowGeometry minimum_size() const;
  void resize(int width, int height);
  // Asks the program to close the window, as a window manager's close button does.
  void request_close();

 private:
  X11Window(void* display, unsigned long window) : display_(display), window_(window) {}
  void* display_ = nullptr;
  unsigned long window_ = 0;
};

}  // namespace velmorant::testing
