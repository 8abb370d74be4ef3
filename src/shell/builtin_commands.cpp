/*
 * Holds the shell's catalogue of built-in commands and the lookups over it. Each entry pairs a
 * group and a command name with a grant pointer and a handler. A granted entry points at
 * kMainWindowLocalContent and a refused one has no grant. The handler is a core body, a window
 * query that the window backend answers by its WindowBuiltin enumerator, or nothing, as for the
 * granted menu and tray commands. Each WindowBuiltin enumerator is used by exactly one entry,
 * whose command text matches the enumerator's name. builtin_commands exposes the table in its
 * written order, group by group. find_builtin_command finds an entry by its "group:command" name
 * with a linear scan, and is_denied_builtin refuses no command.
 */
#include "shell/builtin_commands.hpp"

namespace velmorant {
namespace {

// Every granted command shares this one grant record, so all of them carry the same grant.
constexpr const GrantRecord* granted = &kMainWindowLocalContent;
// A null grant is what marks a command the front end may not call; such entries also have no
// handler.
constexpr const GrantRecord* refused = nullptr;

using enum BuiltinGroup;

// Every command with its grant and, for a granted one, its handler; granted menu and tray commands have none.
constexpr BuiltinCommand kBuiltinCommands[] = {
    {application, "version", granted, &application_version},
    {application, "name", granted, &application_name},
    {application, "identifier", granted, &application_identifier},
    {application, "bundle_type", granted, &application_bundle_type},
    {application, "shell_version", granted, &application_shell_version},
    {application, "supports_multiple_windows", granted, &application_supports_multiple_windows},
    {application, "register_listener", granted, &application_register_listener},
    {application, "remove_listener", granted, &application_remove_listener},
    {application, "hide", refused},
    {application, "show", refused},
    {application, "default_window_icon", refused},
    {application, "list_data_stores", refused},
    {application, "remove_data_store", refused},
    {application, "set_theme", refused},
    {application, "set_dock_visibility", refused},

    {event, "emit", granted, &event_emit},
    {event, "emit_to", granted, &event_emit_to},
    {event, "listen", granted, &event_listen},
    {event, "unlisten", granted, &event_unlisten},

    {image, "new", granted, &image_new},
    {image, "from_bytes", granted, &image_from_bytes},
    {image, "from_path", granted, &image_from_path},
    {image, "rgba", granted, &image_rgba},
    {image, "size", granted, &image_size},

    {menu, "new", granted},
    {menu, "create_default", granted},
    {menu, "append", granted},
    {menu, "prepend", granted},
    {menu, "insert", granted},
    {menu, "remove", granted},
    {menu, "remove_at", granted},
    {menu, "items", granted},
    {menu, "get", granted},
    {menu, "popup", granted},
    {menu, "text", granted},
    {menu, "set_text", granted},
    {menu, "is_enabled", granted},
    {menu, "set_enabled", granted},
    {menu, "is_checked", granted},
    {menu, "set_checked", granted},
    {menu, "set_accelerator", granted},
    {menu, "set_icon", granted},
    {menu, "set_as_app_menu", granted},
    {menu, "set_as_window_menu", granted},
    {menu, "set_as_help_menu_for_nsapp", granted},
    {menu, "set_as_windows_menu_for_nsapp", granted},

    {opener, "open_url", granted, &opener_open_url},
    {opener, "reveal_item_in_dir", granted, &opener_reveal_item_in_dir},
    {opener, "open_path", refused},

    {path, "resolve_directory", granted, &on_path<&path_resolve_directory>},
    {path, "resolve", granted, &on_path<&path_resolve>},
    {path, "normalize", granted, &on_path<&path_normalize>},
    {path, "join", granted, &on_path<&path_join>},
    {path, "dirname", granted, &on_path<&path_dirname>},
    {path, "extname", granted, &on_path<&path_extname>},
    {path, "basename", granted, &on_path<&path_basename>},
    {path, "is_absolute", granted, &on_path<&path_is_absolute>},

    {resources, "close", granted, &resources_close},

    {tray, "new", granted},
    {tray, "get_by_id", granted},
    {tray, "remove_by_id", granted},
    {tray, "set_icon", granted},
    {tray, "set_menu", granted},
    {tray, "set_tooltip", granted},
    {tray, "set_title", granted},
    {tray, "set_visible", granted},
    {tray, "set_temp_dir_path", granted},
    {tray, "set_icon_as_template", granted},
    {tray, "set_icon_with_as_template", granted},
    {tray, "set_show_menu_on_left_click", granted},

    {webview, "get_all_webviews", granted, WindowBuiltin::get_all_webviews},
    {webview, "webview_position", granted, WindowBuiltin::webview_position},
    {webview, "webview_size", granted, WindowBuiltin::webview_size},
    {webview, "internal_toggle_devtools", granted, WindowBuiltin::internal_toggle_devtools},
    {webview, "create_webview", refused},
    {webview, "create_webview_window", refused},
    {webview, "set_webview_position", refused},
    {webview, "set_webview_size", refused},
    {webview, "set_webview_auto_resize", refused},
    {webview, "set_webview_focus", refused},
    {webview, "set_webview_zoom", refused},
    {webview, "set_webview_background_color", refused},
    {webview, "reparent", refused},
    {webview, "print", refused},
    {webview, "webview_hide", refused},
    {webview, "webview_show", refused},
    {webview, "webview_close", refused},
    {webview, "clear_all_browsing_data", refused},

    {window, "get_all_windows", granted, WindowBuiltin::get_all_windows},
    {window, "scale_factor", granted, WindowBuiltin::scale_factor},
    {window, "inner_position", granted, WindowBuiltin::inner_position},
    {window, "outer_position", granted, WindowBuiltin::outer_position},
    {window, "inner_size", granted, WindowBuiltin::inner_size},
    {window, "outer_size", granted, WindowBuiltin::outer_size},
    {window, "is_fullscreen", granted, WindowBuiltin::is_fullscreen},
    {window, "is_minimized", granted, WindowBuiltin::is_minimized},
    {window, "is_maximized", granted, WindowBuiltin::is_maximized},
    {window, "is_focused", granted, WindowBuiltin::is_focused},
    {window, "is_decorated", granted, WindowBuiltin::is_decorated},
    {window, "is_resizable", granted, WindowBuiltin::is_resizable},
    {window, "is_maximizable", granted, WindowBuiltin::is_maximizable},
    {window, "is_minimizable", granted, WindowBuiltin::is_minimizable},
    {window, "is_closable", granted, WindowBuiltin::is_closable},
    {window, "is_visible", granted, WindowBuiltin::is_visible},
    {window, "is_enabled", granted, WindowBuiltin::is_enabled},
    {window, "is_always_on_top", granted, WindowBuiltin::is_always_on_top},
    {window, "title", granted, WindowBuiltin::title},
    {window, "theme", granted, WindowBuiltin::theme},
    {window, "current_monitor", granted, WindowBuiltin::current_monitor},
    {window, "primary_monitor", granted, WindowBuiltin::primary_monitor},
    {window, "available_monitors", granted, WindowBuiltin::available_monitors},
    {window, "monitor_from_point", granted, WindowBuiltin::monitor_from_point},
    {window, "cursor_position", granted, WindowBuiltin::cursor_position},
    {window, "activity_name", granted, WindowBuiltin::activity_name},
    {window, "scene_identifier", granted, WindowBuiltin::scene_identifier},
    {window, "internal_toggle_maximize", granted, WindowBuiltin::internal_toggle_maximize},
    {window, "create", refused},
    {window, "close", refused},
    {window, "destroy", refused},
    {window, "show", refused},
    {window, "hide", refused},
    {window, "center", refused},
    {window, "set_position", refused},
    {window, "set_size", refused},
    {window, "minimize", refused},
    {window, "unminimize", refused},
    {window, "maximize", refused},
    {window, "unmaximize", refused},
    {window, "toggle_maximize", refused},
    {window, "set_focus", refused},
    {window, "set_focusable", refused},
    {window, "request_user_attention", refused},
    {window, "start_dragging", refused},
    {window, "start_resize_dragging", refused},
    {window, "set_resizable", refused},
    {window, "set_maximizable", refused},
    {window, "set_minimizable", refused},
    {window, "set_closable", refused},
    {window, "set_enabled", refused},
    {window, "set_title", refused},
    {window, "set_decorations", refused},
    {window, "set_shadow", refused},
    {window, "set_effects", refused},
    {window, "set_always_on_top", refused},
    {window, "set_always_on_bottom", refused},
    {window, "set_visible_on_all_workspaces", refused},
    {window, "set_content_protected", refused},
    {window, "set_min_size", refused},
    {window, "set_max_size", refused},
    {window, "set_size_constraints", refused},
    {window, "set_fullscreen", refused},
    {window, "set_simple_fullscreen", refused},
    {window, "set_skip_taskbar", refused},
    {window, "set_cursor_grab", refused},
    {window, "set_cursor_visible", refused},
    {window, "set_cursor_icon", refused},
    {window, "set_cursor_position", refused},
    {window, "set_ignore_cursor_events", refused},
    {window, "set_icon", refused},
    {window, "set_progress_bar", refused},
    {window, "set_badge_count", refused},
    {window, "set_badge_label", refused},
    {window, "set_overlay_icon", refused},
    {window, "set_title_bar_style", refused},
    {window, "set_theme", refused},
    {window, "set_background_color", refused},
};

}  // namespace

// Gives each group the text used in full command names. find_builtin_command compares the part
// before the colon against this text, so renaming a case changes which full names resolve, for
// example whether "window:title" is still found.
std::string_view builtin_group_name(BuiltinGroup group) {
  switch (group) {
    case application:
      return "application";
    case event:
      return "event";
    case image:
      return "image";
    case menu:
      return "menu";
    case opener:
      return "opener";
    case path:
      return "path";
    case resources:
      return "resources";
    case tray:
      return "tray";
    case webview:
      return "webview";
    case window:
      return "window";
  }
  // Reached only for a value that is none of the listed enumerators.
  return "";
}

// Joins group name and command with a colon, so the window group and "title" give "window:title",
// the form that find_builtin_command splits apart again.
std::string BuiltinCommand::full_name() const {
  return std::string(builtin_group_name(group)) + ":" + std::string(command);
}

// The span views the static table, so it stays valid for the whole program and keeps the table's
// order.
std::span<const BuiltinCommand> builtin_commands() {
  return kBuiltinCommands;
}

const BuiltinCommand* find_builtin_command(std::string_view full_name) {
  // Splits at the first colon, and a name without one matches nothing. "path:join" gives group
  // "path" and command "join". In "a:b:c" the second colon stays in the command part, "b:c", and
  // no entry has a colon in its command.
  auto colon = full_name.find(':');
  if (colon == std::string_view::npos) return nullptr;
  std::string_view group = full_name.substr(0, colon);
  std::string_view command = full_name.substr(colon + 1);
  // Scans the whole table and returns the first entry whose command and group both match. The
  // group check is needed because command names repeat across groups: "new" is in image, menu and
  // tray, and "set_icon" is in menu, tray and window.
  for (const BuiltinCommand& candidate : kBuiltinCommands) {
    if (candidate.command == command && builtin_group_name(candidate.group) == group) return &candidate;
  }
  // Returned both for an unknown group or command and for a name that does not split.
  return nullptr;
}

// Refuses no command whatever its grant, so refusal rests only on an entry having no grant record.
bool is_denied_builtin(const BuiltinCommand& /*command*/) {
  return false;
}

}  // namespace velmorant
