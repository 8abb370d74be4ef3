#include "shell/builtin_commands.hpp"

#include <algorithm>

#include "shell/app_config.hpp"
#include "support/url.hpp"

namespace velmorant {
namespace {

constexpr std::array<std::string_view, 1> kMainWindowPatterns{kMainWindowLabel};
constexpr GrantRecord kMainWindowLocalContent{kMainWindowPatterns, true};
constexpr const GrantRecord* granted = &kMainWindowLocalContent;
constexpr const GrantRecord* refused = nullptr;

using enum BuiltinGroup;

constexpr BuiltinCommand kBuiltinCommands[] = {
    {application, "version", granted},
    {application, "name", granted},
    {application, "identifier", granted},
    {application, "bundle_type", granted},
    {application, "shell_version", granted},
    {application, "supports_multiple_windows", granted},
    {application, "register_listener", granted},
    {application, "remove_listener", granted},
    {application, "hide", refused},
    {application, "show", refused},
    {application, "default_window_icon", refused},
    {application, "list_data_stores", refused},
    {application, "remove_data_store", refused},
    {application, "set_theme", refused},
    {application, "set_dock_visibility", refused},

    {event, "emit", granted},
    {event, "emit_to", granted},
    {event, "listen", granted},
    {event, "unlisten", granted},

    {image, "new", granted},
    {image, "from_bytes", granted},
    {image, "from_path", granted},
    {image, "rgba", granted},
    {image, "size", granted},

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

    {opener, "open_url", granted},
    {opener, "reveal_item_in_dir", granted},
    {opener, "open_path", refused},

    {path, "resolve_directory", granted},
    {path, "resolve", granted},
    {path, "normalize", granted},
    {path, "join", granted},
    {path, "dirname", granted},
    {path, "extname", granted},
    {path, "basename", granted},
    {path, "is_absolute", granted},

    {resources, "close", granted},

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

    {webview, "get_all_webviews", granted},
    {webview, "webview_position", granted},
    {webview, "webview_size", granted},
    {webview, "internal_toggle_devtools", granted},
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

    {window, "get_all_windows", granted},
    {window, "scale_factor", granted},
    {window, "inner_position", granted},
    {window, "outer_position", granted},
    {window, "inner_size", granted},
    {window, "outer_size", granted},
    {window, "is_fullscreen", granted},
    {window, "is_minimized", granted},
    {window, "is_maximized", granted},
    {window, "is_focused", granted},
    {window, "is_decorated", granted},
    {window, "is_resizable", granted},
    {window, "is_maximizable", granted},
    {window, "is_minimizable", granted},
    {window, "is_closable", granted},
    {window, "is_visible", granted},
    {window, "is_enabled", granted},
    {window, "is_always_on_top", granted},
    {window, "title", granted},
    {window, "theme", granted},
    {window, "current_monitor", granted},
    {window, "primary_monitor", granted},
    {window, "available_monitors", granted},
    {window, "monitor_from_point", granted},
    {window, "cursor_position", granted},
    {window, "activity_name", granted},
    {window, "scene_identifier", granted},
    {window, "internal_toggle_maximize", granted},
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

constexpr std::string_view kOpenerUrlScope[] = {"mailto:*", "tel:*", "http://*", "https://*"};

}  // namespace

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
  return "";
}

std::string BuiltinCommand::full_name() const {
  return std::string(builtin_group_name(group)) + ":" + std::string(command);
}

std::span<const BuiltinCommand> builtin_commands() {
  return kBuiltinCommands;
}

const BuiltinCommand* find_builtin_command(std::string_view full_name) {
  auto colon = full_name.find(':');
  if (colon == std::string_view::npos) return nullptr;
  std::string_view group = full_name.substr(0, colon);
  std::string_view command = full_name.substr(colon + 1);
  for (const BuiltinCommand& candidate : kBuiltinCommands) {
    if (candidate.command == command && builtin_group_name(candidate.group) == group) return &candidate;
  }
  return nullptr;
}

bool is_denied_builtin(const BuiltinCommand& /*command*/) {
  return false;
}

bool is_local_content(std::string_view page_url) {
  // WebKit hands over normalised URLs, so the origin is the text up to the path's first slash.
  std::string_view origin = kDevelopmentOrigin;
  return page_url.starts_with(origin) && page_url.size() > origin.size() && page_url[origin.size()] == '/';
}

bool glob_match(std::string_view pattern, std::string_view text) {
  // Iterative wildcard match with backtracking to the last star.
  std::size_t p = 0, t = 0, star = std::string_view::npos, resume = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool grant_admits(const GrantRecord& grant, const PageCaller& caller) {
  if (grant.local_content && !is_local_content(caller.page_url)) return false;
  if (!grant.local_content) return false;  // no grant serves remote content
  return std::ranges::any_of(grant.window_patterns, [&](std::string_view pattern) {
    return glob_match(pattern, caller.window_label);
  });
}

std::optional<std::string> opener_scoped_url(std::string_view text) {
  // Matched on the parser's form, so "HTTPS://a/" and " https://a/" are in and "http://" alone is out.
  auto url = parse_url(text);
  if (!url) return std::nullopt;
  std::string serialised = url->href();
  if (!std::ranges::any_of(kOpenerUrlScope,
                           [&](std::string_view pattern) { return glob_match(pattern, serialised); }))
    return std::nullopt;
  return serialised;
}

}  // namespace velmorant
