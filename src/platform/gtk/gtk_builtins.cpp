/*
 * Runs the built-in commands that concern the one window and hands emitted events to the page. A
 * static table pairs each WindowBuiltin with either a function on the GtkBuiltins itself (the web
 * view, the inspector flag) or a query on a WindowView, a snapshot of the window built just before
 * the query runs. `run` finds the entry and builds that snapshot only for queries, so only queries
 * refuse a foreign window label. Sizes and positions are GTK's logical units multiplied by a scale
 * factor, so they come out in device pixels. Event delivery packs its texts into one GVariant
 * dictionary and calls a fixed script in the page without waiting for it.
 */
#include "platform/gtk/gtk_builtins.hpp"

#include <algorithm>
#include <array>

#include "platform/gobject_ptr.hpp"
#include "support/json_write.hpp"

namespace velmorant {
namespace {

// The body of the function that hands one event to each of its listeners in the page (see the bridge's
// `deliver`), so the payload crosses into the page once. One listener's failure is reported and does not
// keep the event from the next.
constexpr std::string_view kDeliverScript =
    "for (const id of JSON.parse(ids)) {"
    " try { window.__velmorantDeliver(id, event, payload); } catch (error) { reportError(error); } }";

// The text becomes the rejection; std::unexpected converts both into a BuiltinAnswer and into the
// expected that window_view returns.
std::unexpected<std::string> fail(std::string text) {
  return std::unexpected(std::move(text));
}

// The {x, y} shape shared by every position answer.
JsonValue point(double x, double y) {
  return JsonValue{{"x", x}, {"y", y}};
}
// The {width, height} shape shared by every size answer.
JsonValue extent(double width, double height) {
  return JsonValue{{"width", width}, {"height", height}};
}

// Null when GDK found no monitor. Each rectangle is scaled by the monitor's own factor, not the
// window's: a logical 1920x1080 area on a monitor of factor 2 reports 3840x2160.
JsonValue monitor_json(GdkMonitor* monitor) {
  if (!monitor) return nullptr;
  GdkRectangle area, work;
  gdk_monitor_get_geometry(monitor, &area);
  gdk_monitor_get_workarea(monitor, &work);
  double factor = gdk_monitor_get_scale_factor(monitor);
  const char* model = gdk_monitor_get_model(monitor);
  // The model text stands as the name, or null when GDK has none.
  return JsonValue{{"name", model ? JsonValue(model) : JsonValue(nullptr)},
                   {"position", point(area.x * factor, area.y * factor)},
                   {"size", extent(area.width * factor, area.height * factor)},
                   {"workArea",
                    {{"position", point(work.x * factor, work.y * factor)},
                     {"size", extent(work.width * factor, work.height * factor)}}},
                   {"scaleFactor", factor}};
}

}  // namespace

// What the window queries read: the window as it is when the command runs.
struct GtkBuiltins::WindowView {
  GtkWindow* window;
  GtkWidget* widget;
  // Null while the window is not realised; the queries then answer zeros, and `state` is empty.
  GdkWindow* surface;
  GdkWindowState state;
  GdkDisplay* display;
  double factor;
  std::string_view label;

  // Tests one bit of the state mask, so every flag reads false when there is no surface.
  bool has(GdkWindowState flag) const { return (state & flag) != 0; }
};

const GtkBuiltins::Command& GtkBuiltins::command(WindowBuiltin which) {
  using Args = const JsonValue&;
  using Self = GtkBuiltins&;
  using View = const WindowView&;
  using enum WindowBuiltin;
  // The order of entries does not matter: lookup goes by `which`. Entries with a null `run` carry
  // a `query_window` instead.
  static constexpr Command kCommands[] = {
      {get_all_webviews,
       [](Self self, Args) -> BuiltinAnswer {
         // The window holds a single web view, labelled as its window.
         return JsonValue::array(
             {JsonValue{{"label", self.config_.label}, {"windowLabel", self.config_.label}}});
       }},
      {webview_position,
       [](Self self, Args) -> BuiltinAnswer {
         int x = 0, y = 0;
         // The view's offset inside the window in logical pixels, then scaled; it stays (0, 0) if
         // the translation fails.
         gtk_widget_translate_coordinates(GTK_WIDGET(self.view_), GTK_WIDGET(self.window_), 0, 0, &x, &y);
         return point(x * self.scale(), y * self.scale());
       }},
      {webview_size,
       [](Self self, Args) -> BuiltinAnswer {
         return extent(gtk_widget_get_allocated_width(GTK_WIDGET(self.view_)) * self.scale(),
                       gtk_widget_get_allocated_height(GTK_WIDGET(self.view_)) * self.scale());
       }},
      {internal_toggle_devtools,
       [](Self self, Args) -> BuiltinAnswer {
         WebKitWebInspector* inspector = webkit_web_view_get_inspector(self.view_);
         // The flag records only what this command last did, and is flipped after either call.
         if (self.inspector_open_) {
           webkit_web_inspector_close(inspector);
         } else {
           webkit_web_inspector_show(inspector);
         }
         self.inspector_open_ = !self.inspector_open_;
         return nullptr;
       }},

      {get_all_windows, nullptr,
       [](View view, Args) -> BuiltinAnswer { return JsonValue::array({view.label}); }},
      {scale_factor, nullptr, [](View view, Args) -> BuiltinAnswer { return view.factor; }},
      {inner_size, nullptr,
       [](View view, Args) -> BuiltinAnswer {
         int width = 0, height = 0;
         // The client area in logical units, scaled by the window's factor.
         gtk_window_get_size(view.window, &width, &height);
         return extent(width * view.factor, height * view.factor);
       }},
      {inner_position, nullptr,
       [](View view, Args) -> BuiltinAnswer {
         int x = 0, y = 0;
         if (view.surface) gdk_window_get_origin(view.surface, &x, &y);
         return point(x * view.factor, y * view.factor);
       }},
      {outer_position, nullptr,
       [](View view, Args) -> BuiltinAnswer {
         GdkRectangle frame{};
         // The frame includes the window manager's decorations; the rectangle stays zero without a
         // surface.
         if (view.surface) gdk_window_get_frame_extents(view.surface, &frame);
         return point(frame.x * view.factor, frame.y * view.factor);
       }},
      {outer_size, nullptr,
       [](View view, Args) -> BuiltinAnswer {
         GdkRectangle frame{};
         if (view.surface) gdk_window_get_frame_extents(view.surface, &frame);
         return extent(frame.width * view.factor, frame.height * view.factor);
       }},
      {is_fullscreen, nullptr,
       [](View view, Args) -> BuiltinAnswer { return view.has(GDK_WINDOW_STATE_FULLSCREEN); }},
      {is_minimized, nullptr,
       [](View view, Args) -> BuiltinAnswer { return view.has(GDK_WINDOW_STATE_ICONIFIED); }},
      {is_maximized, nullptr,
       [](View view, Args) -> BuiltinAnswer { return view.has(GDK_WINDOW_STATE_MAXIMIZED); }},
      {is_always_on_top, nullptr,
       [](View view, Args) -> BuiltinAnswer { return view.has(GDK_WINDOW_STATE_ABOVE); }},
      {is_focused, nullptr,
       [](View view, Args) -> BuiltinAnswer { return static_cast<bool>(gtk_window_is_active(view.window)); }},
      {is_decorated, nullptr,
       [](View view, Args) -> BuiltinAnswer {
         return static_cast<bool>(gtk_window_get_decorated(view.window));
       }},
      {is_resizable, nullptr,
       [](View view, Args) -> BuiltinAnswer {
         return static_cast<bool>(gtk_window_get_resizable(view.window));
       }},
      {is_maximizable, nullptr,
       [](View view, Args) -> BuiltinAnswer {
         // Maximisable answers exactly what resizable does.
         return static_cast<bool>(gtk_window_get_resizable(view.window));
       }},
      {is_minimizable, nullptr, [](View, Args) -> BuiltinAnswer { return true; }},
      {is_closable, nullptr,
       [](View view, Args) -> BuiltinAnswer {
         return static_cast<bool>(gtk_window_get_deletable(view.window));
       }},
      {is_visible, nullptr,
       [](View view, Args) -> BuiltinAnswer {
         return static_cast<bool>(gtk_widget_is_visible(view.widget));
       }},
      {is_enabled, nullptr,
       [](View view, Args) -> BuiltinAnswer {
         return static_cast<bool>(gtk_widget_get_sensitive(view.widget));
       }},
      {title, nullptr,
       [](View view, Args) -> BuiltinAnswer {
         const char* title = gtk_window_get_title(view.window);
         // A window with no title answers an empty string, never null.
         return std::string(title ? title : "");
       }},
      {theme, nullptr,
       [](View, Args) -> BuiltinAnswer {
         gboolean prefer_dark = FALSE;
         char* theme_name = nullptr;
         // The theme name comes back as a newly allocated copy, which GFreePtr frees. Dark wins if
         // the preference is set or the name ends in "-dark", as "Adwaita-dark" does.
         g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &prefer_dark,
                      "gtk-theme-name", &theme_name, nullptr);
         GFreePtr<> owned_name(theme_name);
         bool dark = prefer_dark || (owned_name && g_str_has_suffix(owned_name.get(), "-dark"));
         return dark ? "dark" : "light";
       }},
      {current_monitor, nullptr,
       [](View view, Args) -> BuiltinAnswer {
         return view.surface ? monitor_json(gdk_display_get_monitor_at_window(view.display, view.surface))
                             : nullptr;
       }},
      {primary_monitor, nullptr,
       [](View view, Args) -> BuiltinAnswer {
         return monitor_json(gdk_display_get_primary_monitor(view.display));
       }},
      {available_monitors, nullptr,
       [](View view, Args) -> BuiltinAnswer {
         JsonValue monitors = JsonValue::array();
         for (int i = 0; i < gdk_display_get_n_monitors(view.display); ++i)
           monitors.push_back(monitor_json(gdk_display_get_monitor(view.display, i)));
         return monitors;
       }},
      {monitor_from_point, nullptr,
       [](View view, Args args) -> BuiltinAnswer {
         auto x = integer_arg(args, "x");
         auto y = integer_arg(args, "y");
         // The arguments are device pixels; dividing by the factor turns them into GDK's logical
         // units, and the cast truncates: x 3001 at factor 2 becomes 1500.
         if (!x || !y) return fail("arguments x and y must be integers");
         return monitor_json(gdk_display_get_monitor_at_point(
             view.display, static_cast<int>(*x / view.factor), static_cast<int>(*y / view.factor)));
       }},
      {cursor_position, nullptr,
       [](View view, Args) -> BuiltinAnswer {
         int x = 0, y = 0;
         GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(view.display));
         // Without a pointer device the answer is (0, 0).
         if (pointer) gdk_device_get_position(pointer, nullptr, &x, &y);
         return point(x * view.factor, y * view.factor);
       }},
      // Mobile-only identities: none on a desktop.
      {activity_name, nullptr, [](View, Args) -> BuiltinAnswer { return nullptr; }},
      {scene_identifier, nullptr, [](View, Args) -> BuiltinAnswer { return nullptr; }},
      {internal_toggle_maximize, nullptr,
       [](View view, Args) -> BuiltinAnswer {
         // A window that cannot be resized is neither maximised nor restored; the answer is null
         // either way.
         if (!gtk_window_get_resizable(view.window)) return nullptr;
         if (view.has(GDK_WINDOW_STATE_MAXIMIZED)) {
           gtk_window_unmaximize(view.window);
         } else {
           gtk_window_maximize(view.window);
         }
         return nullptr;
       }},
  };
  // Every command of the enumeration, each once.
  static_assert(std::size(kCommands) == kWindowBuiltinCount);
  // Evaluated at compile time: with the size check above, every enumerator appears exactly once,
  // so the find below succeeds for each one and its dereference is valid.
  static_assert([] {
    std::array<int, kWindowBuiltinCount> seen{};
    for (const Command& entry : kCommands) ++seen[static_cast<std::size_t>(entry.which)];
    return std::ranges::all_of(seen, [](int count) { return count == 1; });
  }());
  return *std::ranges::find(kCommands, which, &Command::which);
}

BuiltinAnswer GtkBuiltins::run(WindowBuiltin which, const JsonValue& args) {
  const Command& found = command(which);
  // Commands on the view and the shell skip the label check that the window queries go through.
  if (found.run) return found.run(*this, args);
  auto view = window_view(args);
  if (!view) return fail(view.error());
  return found.query_window(*view, args);
}

std::expected<GtkBuiltins::WindowView, std::string> GtkBuiltins::window_view(const JsonValue& args) {
  // A label is refused only when it is present, a string and different from the window's; a
  // missing or non-string label falls through to the one window.
  if (auto label = args.find("label"); label != args.end() && label->is_string() && *label != config_.label) {
    return fail("window " + label->get<std::string>() + " not found");
  }
  GtkWidget* widget = GTK_WIDGET(window_);
  GdkWindow* surface = gtk_widget_get_window(widget);
  // A fresh snapshot for each command, so the queries see the window as it is now.
  return WindowView{window_,
                    widget,
                    surface,
                    surface ? gdk_window_get_state(surface) : GdkWindowState{},
                    gtk_widget_get_display(widget),
                    scale(),
                    config_.label};
}

void GtkBuiltins::deliver_event(std::span<const std::uint32_t> listeners, const EmittedEvent& event) {
  // Handed over as arguments in JSON text that the page parses: pasted into the script as an object literal,
  // a "__proto__" key would set the object's prototype instead of being one of its keys. JSON text also
  // carries a NUL, which a GVariant string cannot.
  JsonValue ids = JsonValue::array();
  for (std::uint32_t id : listeners) ids.push_back(id);
  std::string ids_text = to_compact_text(ids);
  // The dictionary's keys become the named arguments `ids`, `event` and `payload` that the script
  // body reads.
  GVariantDict arguments;
  g_variant_dict_init(&arguments, nullptr);
  g_variant_dict_insert(&arguments, "ids", "s", ids_text.c_str());
  g_variant_dict_insert(&arguments, "event", "s", event.event_text.c_str());
  g_variant_dict_insert(&arguments, "payload", "s", event.payload_text.c_str());
  // The dictionary's result is floating; sinking it gives `held` the one reference, released after
  // the call has taken its own.
  GVariantPtr held(g_variant_ref_sink(g_variant_dict_end(&arguments)));
  // No cancellable and no callback: the page's result or failure is never awaited.
  webkit_web_view_call_async_javascript_function(view_, kDeliverScript.data(),
                                                 static_cast<gssize>(kDeliverScript.size()), held.get(),
                                                 nullptr, nullptr, nullptr, nullptr, nullptr);
}

double GtkBuiltins::scale() const {
  // The window's integer GTK scale as a double; the view measurements and WindowView::factor both
  // use it.
  return gtk_widget_get_scale_factor(GTK_WIDGET(window_));
}

}  // namespace velmorant
