/*
 * Brings the window "main" forward: it is found by its label, shown, then focused, stopping at the
 * first step that fails.
 */
#include "shell/window_focus.hpp"

#include "shell/app_config.hpp"

namespace velmorant {

std::expected<void, WindowFocusError> focus_main_window(Shell& shell) {
  ShellWindow* window = shell.find_window(kMainWindowLabel);
  if (!window) return std::unexpected(WindowFocusError{WindowFocusErrorCode::main_window_not_found});
  if (!window->show()) return std::unexpected(WindowFocusError{WindowFocusErrorCode::focus_failed});
  // A failed show and a failed focus give the same code.
  if (!window->set_focus()) return std::unexpected(WindowFocusError{WindowFocusErrorCode::focus_failed});
  return {};
}

}  // namespace velmorant
