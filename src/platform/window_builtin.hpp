#pragma once

#include <cstddef>

namespace velmorant {

// The built-in commands that only a shell with a window can answer: the window and web view queries and
// the two internal toggles. The catalogue of built-in commands names each one; a backend answers them by
// this enumerator.
enum class WindowBuiltin {
  get_all_windows,
  scale_factor,
  inner_position,
  outer_position,
  inner_size,
  outer_size,
  is_fullscreen,
  is_minimized,
  is_maximized,
  is_focused,
  is_decorated,
  is_resizable,
  is_maximizable,
  is_minimizable,
  is_closable,
  is_visible,
  is_enabled,
  is_always_on_top,
  title,
  theme,
  current_monitor,
  primary_monitor,
  available_monitors,
  monitor_from_point,
  cursor_position,
  activity_name,
  scene_identifier,
  internal_toggle_maximize,
  get_all_webviews,
  webview_position,
  webview_size,
  internal_toggle_devtools,
};

inline constexpr std::size_t kWindowBuiltinCount =
    static_cast<std::size_t>(WindowBuiltin::internal_toggle_devtools) + 1;

}  // namespace velmorant
