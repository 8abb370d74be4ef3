/*
 * Wraps an Xlib connection and one viewable top-level window found by its title, so that a test
 * can read the window's size and size hints, resize it and ask it to close as a window manager
 * would. find opens the connection and keeps it only when a matching window is found; the
 * X11Window then owns that connection and closes it in its destructor, and a move leaves the
 * source with no connection to close. Requests whose effect the test reads next are followed by
 * XSync.
 */
#include "x11_window.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace velmorant::testing {
namespace {

Display* as_display(void* raw) {
  return static_cast<Display*>(raw);
}

// The window may vanish between two requests; Xlib's default handler would end the test process.
int ignore_x_error(Display*, XErrorEvent*) {
  return 0;
}

// Only the direct children of parent are searched, and the first whose name equals title and which
// is mapped viewable wins; a window nested deeper is not visited.
std::optional<Window> find_titled(Display* display, Window parent, const std::string& title) {
  Window root_return, parent_return, *children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(display, parent, &root_return, &parent_return, &children, &count)) return std::nullopt;
  std::optional<Window> found;
  for (unsigned int i = 0; i < count && !found; ++i) {
    char* name = nullptr;
    XWindowAttributes attributes;
    if (XFetchName(display, children[i], &name) && name) {
      if (title == name && XGetWindowAttributes(display, children[i], &attributes) &&
          attributes.map_state == IsViewable) {
        found = children[i];
      }
      XFree(name);
    }
  }
  if (children) XFree(children);
  return found;
}

}  // namespace

std::optional<X11Window> X11Window::find(const std::string& display_name, const std::string& title) {
  // XSetErrorHandler is process-wide, so from here on X errors on any connection in the process
  // are swallowed, not only on this one.
  XSetErrorHandler(ignore_x_error);
  Display* display = XOpenDisplay(display_name.c_str());
  if (!display) return std::nullopt;
  auto window = find_titled(display, DefaultRootWindow(display), title);
  if (!window) {
    XCloseDisplay(display);
    return std::nullopt;
  }
  return X11Window(display, *window);
}

X11Window::X11Window(X11Window&& other) noexcept : display_(other.display_), window_(other.window_) {
  other.display_ = nullptr;
}

X11Window::~X11Window() {
  if (display_) XCloseDisplay(as_display(display_));
}

WindowGeometry X11Window::geometry() const {
  XWindowAttributes attributes{};
  // XSync first flushes requests still queued, such as a resize, so the attributes read reflect
  // them; the zero-initialised attributes give 0 by 0 if the read fails.
  XSync(as_display(display_), False);
  XGetWindowAttributes(as_display(display_), window_, &attributes);
  return {attributes.width, attributes.height};
}

WindowGeometry X11Window::minimum_size() const {
  XSizeHints hints{};
  long supplied = 0;
  if (!XGetWMNormalHints(as_display(display_), window_, &hints, &supplied) || !(hints.flags & PMinSize))
    return {};
  return {hints.min_width, hints.min_height};
}

void X11Window::resize(int width, int height) {
  XResizeWindow(as_display(display_), window_, static_cast<unsigned>(width), static_cast<unsigned>(height));
  XSync(as_display(display_), False);
}

void X11Window::request_close() {
  Display* display = as_display(display_);
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window_;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  // With an empty event mask Xlib delivers the event to the client that created the window, which
  // is the program under test rather than any window manager.
  XSendEvent(display, window_, False, NoEventMask, &event);
  XSync(display, False);
}

}  // namespace velmorant::testing
