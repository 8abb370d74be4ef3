#include "platform/gtk/gtk_builtins.hpp"

#include <algorithm>
#include <filesystem>
#include <vector>

#include "platform/gtk/image_loading.hpp"
#include "support/json_write.hpp"
#include "support/text.hpp"

namespace velmorant {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kPathGroup = "path";
// The body of the function that hands one event to one listener of the page (see the bridge's `deliver`).
constexpr std::string_view kDeliverScript = "window.__velmorantDeliver(id, event, payload);";

std::unexpected<std::string> fail(std::string text) {
  return std::unexpected(std::move(text));
}

JsonValue point(double x, double y) {
  return JsonValue{{"x", x}, {"y", y}};
}
JsonValue extent(double width, double height) {
  return JsonValue{{"width", width}, {"height", height}};
}

JsonValue monitor_json(GdkMonitor* monitor) {
  if (!monitor) return nullptr;
  GdkRectangle area, work;
  gdk_monitor_get_geometry(monitor, &area);
  gdk_monitor_get_workarea(monitor, &work);
  double factor = gdk_monitor_get_scale_factor(monitor);
  const char* model = gdk_monitor_get_model(monitor);
  return JsonValue{{"name", model ? JsonValue(model) : JsonValue(nullptr)},
                   {"position", point(area.x * factor, area.y * factor)},
                   {"size", extent(area.width * factor, area.height * factor)},
                   {"workArea",
                    {{"position", point(work.x * factor, work.y * factor)},
                     {"size", extent(work.width * factor, work.height * factor)}}},
                   {"scaleFactor", factor}};
}

UserDirectories glib_user_directories() {
  auto special = [](GUserDirectory directory) -> std::optional<fs::path> {
    const char* found = g_get_user_special_dir(directory);
    if (!found) return std::nullopt;
    return fs::path(found);
  };
  UserDirectories dirs;
  dirs.home = g_get_home_dir();
  dirs.data = g_get_user_data_dir();
  dirs.config = g_get_user_config_dir();
  dirs.cache = g_get_user_cache_dir();
  dirs.runtime = g_get_user_runtime_dir();
  dirs.temp = g_get_tmp_dir();
  dirs.desktop = special(G_USER_DIRECTORY_DESKTOP);
  dirs.document = special(G_USER_DIRECTORY_DOCUMENTS);
  dirs.download = special(G_USER_DIRECTORY_DOWNLOAD);
  dirs.audio = special(G_USER_DIRECTORY_MUSIC);
  dirs.picture = special(G_USER_DIRECTORY_PICTURES);
  dirs.public_share = special(G_USER_DIRECTORY_PUBLIC_SHARE);
  dirs.templates = special(G_USER_DIRECTORY_TEMPLATES);
  dirs.video = special(G_USER_DIRECTORY_VIDEOS);
  return dirs;
}

std::string gerror_text(GError* error, const char* fallback) {
  GErrorPtr owned(error);
  return owned ? owned->message : fallback;
}

GFreePtr<> file_uri(const fs::path& path) {
  GObjectPtr<GFile> file(g_file_new_for_path(path.c_str()));
  return GFreePtr<>(g_file_get_uri(file.get()));
}

BuiltinAnswer open_url(const JsonValue& args) {
  auto url = string_arg(args, "url");
  if (!url) return fail(url.error());
  if (auto launched = launch_default_for_uri(*url); !launched) return fail(launched.error());
  return nullptr;
}

BuiltinAnswer reveal_item_in_dir(const JsonValue& args) {
  auto path = string_arg(args, "path");
  if (!path) return fail(path.error());
  // The file system takes the path as a C string: it would look up, and reveal, the text before the NUL.
  if (path->find('\0') != std::string::npos)
    return fail("the path holds a NUL byte, which no file name can hold");
  std::error_code ignored;
  if (!fs::exists(*path, ignored)) return fail("path " + *path + " does not exist");
  fs::path absolute = fs::absolute(*path, ignored);
  // The file manager's own call selects the item; without one the folder opens.
  GObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
  if (bus) {
    GFreePtr<> item_uri = file_uri(absolute);
    const char* uris[] = {item_uri.get(), nullptr};
    GVariantPtr result(g_dbus_connection_call_sync(
        bus.get(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
        "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr,
        G_DBUS_CALL_FLAGS_NO_AUTO_START, 5000, nullptr, nullptr));
    if (result) return nullptr;
  }
  GFreePtr<> folder_uri = file_uri(absolute.parent_path());
  if (auto launched = launch_default_for_uri(folder_uri.get()); !launched) return fail(launched.error());
  return nullptr;
}

}  // namespace

std::expected<void, std::string> launch_default_for_uri(std::string_view uri) {
  // GLib takes the address as a C string: one holding a NUL would reach the handler cut short.
  if (uri.find('\0') != std::string_view::npos)
    return fail("the address holds a NUL byte and cannot be handed on whole");
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(std::string(uri).c_str(), nullptr, &error))
    return fail(gerror_text(error, "no default handler"));
  return {};
}

// What the window queries read: the window as it is when the command runs.
struct GtkBuiltins::WindowView {
  GtkWindow* window;
  GtkWidget* widget;
  GdkWindow* surface;
  GdkWindowState state;
  GdkDisplay* display;
  double factor;
  std::string_view label;

  bool has(GdkWindowState flag) const { return (state & flag) != 0; }
};

std::span<const GtkBuiltins::Command> GtkBuiltins::commands() {
  using Args = const JsonValue&;
  using Self = GtkBuiltins&;
  using View = const WindowView&;
  static const Command kCommands[] = {
      {"application", "version", [](Self self, Args) -> BuiltinAnswer { return self.config_.app_version; }},
      {"application", "name", [](Self self, Args) -> BuiltinAnswer { return self.config_.app_name; }},
      {"application", "identifier",
       [](Self self, Args) -> BuiltinAnswer { return self.config_.app_identifier; }},
      // Not started from an installed bundle.
      {"application", "bundle_type", [](Self, Args) -> BuiltinAnswer { return nullptr; }},
      {"application", "shell_version",
       [](Self, Args) -> BuiltinAnswer {
         return "webkitgtk-" + std::to_string(webkit_get_major_version()) + "." +
                std::to_string(webkit_get_minor_version()) + "." + std::to_string(webkit_get_micro_version());
       }},
      {"application", "supports_multiple_windows", [](Self, Args) -> BuiltinAnswer { return false; }},
      {"application", "register_listener",
       [](Self self, Args args) -> BuiltinAnswer {
         auto event = string_arg(args, "event");
         if (!event) return fail(event.error());
         std::uint32_t id = self.next_id_++;
         self.app_listeners_.insert({*event, id});
         return id;
       }},
      {"application", "remove_listener",
       [](Self self, Args args) -> BuiltinAnswer {
         auto event = string_arg(args, "event");
         if (!event) return fail(event.error());
         auto id = integer_arg(args, "id");
         if (!id) return fail(id.error());
         self.app_listeners_.erase({*event, static_cast<std::uint32_t>(*id)});
         return nullptr;
       }},

      {"event", "listen",
       [](Self self, Args args) -> BuiltinAnswer {
         auto event = string_arg(args, "event");
         if (!event) return fail(event.error());
         std::uint32_t id = self.next_id_++;
         self.event_listeners_.insert({*event, id});
         return id;
       }},
      {"event", "unlisten",
       [](Self self, Args args) -> BuiltinAnswer {
         auto event = string_arg(args, "event");
         if (!event) return fail(event.error());
         auto id = integer_arg(args, "id");
         if (!id) return fail(id.error());
         self.event_listeners_.erase({*event, static_cast<std::uint32_t>(*id)});
         return nullptr;
       }},
      {"event", "emit",
       [](Self self, Args args) -> BuiltinAnswer {
         auto event = string_arg(args, "event");
         if (!event) return fail(event.error());
         self.deliver_event(*event, args.contains("payload") ? args["payload"] : JsonValue(nullptr));
         return nullptr;
       }},
      {"event", "emit_to",
       [](Self self, Args args) -> BuiltinAnswer {
         auto event = string_arg(args, "event");
         if (!event) return fail(event.error());
         auto target = string_arg(args, "target");
         if (!target) return fail(target.error());
         if (*target == self.config_.label)
           self.deliver_event(*event, args.contains("payload") ? args["payload"] : JsonValue(nullptr));
         return nullptr;
       }},

      {"image", "new",
       [](Self self, Args args) -> BuiltinAnswer {
         auto rgba = bytes_arg(args, "rgba");
         auto width = integer_arg(args, "width");
         auto height = integer_arg(args, "height");
         if (!rgba) return fail(rgba.error());
         if (!width || !height) return fail("width and height must be positive integers");
         if (auto fits = check_image_size(*width, *height); !fits) return fail(fits.error());
         if (rgba->size() != static_cast<std::size_t>(*width * *height * 4))
           return fail("rgba must hold width * height * 4 bytes");
         GBytesPtr bytes(g_bytes_new(rgba->data(), rgba->size()));
         return self.add_image(GObjectPtr<GdkPixbuf>(
             gdk_pixbuf_new_from_bytes(bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(*width),
                                       static_cast<int>(*height), static_cast<int>(*width * 4))));
       }},
      {"image", "from_bytes",
       [](Self self, Args args) -> BuiltinAnswer {
         auto data = bytes_arg(args, "bytes");
         if (!data) return fail(data.error());
         auto pixbuf = load_image_bytes(*data);
         if (!pixbuf) return fail(pixbuf.error());
         return self.add_image(std::move(*pixbuf));
       }},
      {"image", "from_path",
       [](Self self, Args args) -> BuiltinAnswer {
         auto path = string_arg(args, "path");
         if (!path) return fail(path.error());
         auto pixbuf = load_image_file(*path);
         if (!pixbuf) return fail(pixbuf.error());
         return self.add_image(std::move(*pixbuf));
       }},
      {"image", "size",
       [](Self self, Args args) -> BuiltinAnswer {
         auto image = self.find_image(args);
         if (!image) return fail(image.error());
         return JsonValue{{"width", gdk_pixbuf_get_width(*image)}, {"height", gdk_pixbuf_get_height(*image)}};
       }},
      {"image", "rgba",
       [](Self self, Args args) -> BuiltinAnswer {
         auto image = self.find_image(args);
         if (!image) return fail(image.error());
         int width = gdk_pixbuf_get_width(*image), height = gdk_pixbuf_get_height(*image);
         GObjectPtr<GdkPixbuf> with_alpha(gdk_pixbuf_add_alpha(*image, FALSE, 0, 0, 0));
         const guint8* pixels = gdk_pixbuf_read_pixels(with_alpha.get());
         int stride = gdk_pixbuf_get_rowstride(with_alpha.get());
         JsonValue bytes = JsonValue::array();
         for (int y = 0; y < height; ++y) {
           for (int x = 0; x < width * 4; ++x) bytes.push_back(pixels[y * stride + x]);
         }
         return bytes;
       }},

      {"opener", "open_url", [](Self, Args args) { return open_url(args); }},
      {"opener", "reveal_item_in_dir", [](Self, Args args) { return reveal_item_in_dir(args); }},

      {"resources", "close",
       [](Self self, Args args) -> BuiltinAnswer {
         auto id = integer_arg(args, "rid");
         if (!id) return fail(id.error());
         auto it = self.images_.find(static_cast<std::uint32_t>(*id));
         if (*id < 0 || it == self.images_.end())
           return fail("resource id " + std::to_string(*id) + " is invalid");
         self.images_.erase(it);
         return nullptr;
       }},

      {"webview", "get_all_webviews",
       [](Self self, Args) -> BuiltinAnswer {
         return JsonValue::array(
             {JsonValue{{"label", self.config_.label}, {"windowLabel", self.config_.label}}});
       }},
      {"webview", "webview_position",
       [](Self self, Args) -> BuiltinAnswer {
         int x = 0, y = 0;
         gtk_widget_translate_coordinates(GTK_WIDGET(self.view_), GTK_WIDGET(self.window_), 0, 0, &x, &y);
         return point(x * self.scale(), y * self.scale());
       }},
      {"webview", "webview_size",
       [](Self self, Args) -> BuiltinAnswer {
         return extent(gtk_widget_get_allocated_width(GTK_WIDGET(self.view_)) * self.scale(),
                       gtk_widget_get_allocated_height(GTK_WIDGET(self.view_)) * self.scale());
       }},
      {"webview", "internal_toggle_devtools",
       [](Self self, Args) -> BuiltinAnswer {
         WebKitWebInspector* inspector = webkit_web_view_get_inspector(self.view_);
         if (self.inspector_open_) {
           webkit_web_inspector_close(inspector);
         } else {
           webkit_web_inspector_show(inspector);
         }
         self.inspector_open_ = !self.inspector_open_;
         return nullptr;
       }},

      {"window", "get_all_windows", nullptr,
       [](View view, Args) -> BuiltinAnswer { return JsonValue::array({view.label}); }},
      {"window", "scale_factor", nullptr, [](View view, Args) -> BuiltinAnswer { return view.factor; }},
      {"window", "inner_size", nullptr,
       [](View view, Args) -> BuiltinAnswer {
         int width = 0, height = 0;
         gtk_window_get_size(view.window, &width, &height);
         return extent(width * view.factor, height * view.factor);
       }},
      {"window", "inner_position", nullptr,
       [](View view, Args) -> BuiltinAnswer {
         int x = 0, y = 0;
         if (view.surface) gdk_window_get_origin(view.surface, &x, &y);
         return point(x * view.factor, y * view.factor);
       }},
      {"window", "outer_position", nullptr,
       [](View view, Args) -> BuiltinAnswer {
         GdkRectangle frame{};
         if (view.surface) gdk_window_get_frame_extents(view.surface, &frame);
         return point(frame.x * view.factor, frame.y * view.factor);
       }},
      {"window", "outer_size", nullptr,
       [](View view, Args) -> BuiltinAnswer {
         GdkRectangle frame{};
         if (view.surface) gdk_window_get_frame_extents(view.surface, &frame);
         return extent(frame.width * view.factor, frame.height * view.factor);
       }},
      {"window", "is_fullscreen", nullptr,
       [](View view, Args) -> BuiltinAnswer { return view.has(GDK_WINDOW_STATE_FULLSCREEN); }},
      {"window", "is_minimized", nullptr,
       [](View view, Args) -> BuiltinAnswer { return view.has(GDK_WINDOW_STATE_ICONIFIED); }},
      {"window", "is_maximized", nullptr,
       [](View view, Args) -> BuiltinAnswer { return view.has(GDK_WINDOW_STATE_MAXIMIZED); }},
      {"window", "is_always_on_top", nullptr,
       [](View view, Args) -> BuiltinAnswer { return view.has(GDK_WINDOW_STATE_ABOVE); }},
      {"window", "is_focused", nullptr,
       [](View view, Args) -> BuiltinAnswer { return static_cast<bool>(gtk_window_is_active(view.window)); }},
      {"window", "is_decorated", nullptr,
       [](View view, Args) -> BuiltinAnswer {
         return static_cast<bool>(gtk_window_get_decorated(view.window));
       }},
      {"window", "is_resizable", nullptr,
       [](View view, Args) -> BuiltinAnswer {
         return static_cast<bool>(gtk_window_get_resizable(view.window));
       }},
      {"window", "is_maximizable", nullptr,
       [](View view, Args) -> BuiltinAnswer {
         return static_cast<bool>(gtk_window_get_resizable(view.window));
       }},
      {"window", "is_minimizable", nullptr, [](View, Args) -> BuiltinAnswer { return true; }},
      {"window", "is_closable", nullptr,
       [](View view, Args) -> BuiltinAnswer {
         return static_cast<bool>(gtk_window_get_deletable(view.window));
       }},
      {"window", "is_visible", nullptr,
       [](View view, Args) -> BuiltinAnswer {
         return static_cast<bool>(gtk_widget_is_visible(view.widget));
       }},
      {"window", "is_enabled", nullptr,
       [](View view, Args) -> BuiltinAnswer {
         return static_cast<bool>(gtk_widget_get_sensitive(view.widget));
       }},
      {"window", "title", nullptr,
       [](View view, Args) -> BuiltinAnswer {
         const char* title = gtk_window_get_title(view.window);
         return std::string(title ? title : "");
       }},
      {"window", "theme", nullptr,
       [](View, Args) -> BuiltinAnswer {
         gboolean prefer_dark = FALSE;
         char* theme_name = nullptr;
         g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &prefer_dark,
                      "gtk-theme-name", &theme_name, nullptr);
         GFreePtr<> owned_name(theme_name);
         bool dark = prefer_dark || (owned_name && g_str_has_suffix(owned_name.get(), "-dark"));
         return dark ? "dark" : "light";
       }},
      {"window", "current_monitor", nullptr,
       [](View view, Args) -> BuiltinAnswer {
         return view.surface ? monitor_json(gdk_display_get_monitor_at_window(view.display, view.surface))
                             : nullptr;
       }},
      {"window", "primary_monitor", nullptr,
       [](View view, Args) -> BuiltinAnswer {
         return monitor_json(gdk_display_get_primary_monitor(view.display));
       }},
      {"window", "available_monitors", nullptr,
       [](View view, Args) -> BuiltinAnswer {
         JsonValue monitors = JsonValue::array();
         for (int i = 0; i < gdk_display_get_n_monitors(view.display); ++i)
           monitors.push_back(monitor_json(gdk_display_get_monitor(view.display, i)));
         return monitors;
       }},
      {"window", "monitor_from_point", nullptr,
       [](View view, Args args) -> BuiltinAnswer {
         auto x = integer_arg(args, "x");
         auto y = integer_arg(args, "y");
         if (!x || !y) return fail("arguments x and y must be integers");
         return monitor_json(gdk_display_get_monitor_at_point(
             view.display, static_cast<int>(*x / view.factor), static_cast<int>(*y / view.factor)));
       }},
      {"window", "cursor_position", nullptr,
       [](View view, Args) -> BuiltinAnswer {
         int x = 0, y = 0;
         GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(view.display));
         if (pointer) gdk_device_get_position(pointer, nullptr, &x, &y);
         return point(x * view.factor, y * view.factor);
       }},
      // Mobile-only identities: none on a desktop.
      {"window", "activity_name", nullptr, [](View, Args) -> BuiltinAnswer { return nullptr; }},
      {"window", "scene_identifier", nullptr, [](View, Args) -> BuiltinAnswer { return nullptr; }},
      {"window", "internal_toggle_maximize", nullptr,
       [](View view, Args) -> BuiltinAnswer {
         if (!gtk_window_get_resizable(view.window)) return nullptr;
         if (view.has(GDK_WINDOW_STATE_MAXIMIZED)) {
           gtk_window_unmaximize(view.window);
         } else {
           gtk_window_maximize(view.window);
         }
         return nullptr;
       }},
  };
  return kCommands;
}

std::expected<std::string, std::string> GtkBuiltins::run(BuiltinName name, const JsonValue& args) {
  BuiltinAnswer answered = answer(name, args);
  if (!answered) return std::unexpected(answered.error());
  return to_compact_text(*answered);
}

BuiltinAnswer GtkBuiltins::answer(BuiltinName name, const JsonValue& args) {
  if (name.group == kPathGroup) {
    if (const PathCommand* path = find_path_command(name.command))
      return path->run(args, {glib_user_directories(), config_.app_identifier});
  }
  auto found = std::ranges::find_if(commands(), [&](const Command& entry) {
    return entry.group == name.group && entry.command == name.command;
  });
  if (found == commands().end()) return fail(name.full_name() + " is not supported by this shell");
  if (found->run) return found->run(*this, args);
  auto view = window_view(args);
  if (!view) return fail(view.error());
  return found->query_window(*view, args);
}

void GtkBuiltins::end_page() {
  event_listeners_.clear();
  app_listeners_.clear();
}

std::expected<GtkBuiltins::WindowView, std::string> GtkBuiltins::window_view(const JsonValue& args) {
  if (auto label = args.find("label"); label != args.end() && label->is_string() && *label != config_.label) {
    return fail("window " + label->get<std::string>() + " not found");
  }
  GtkWidget* widget = GTK_WIDGET(window_);
  GdkWindow* surface = gtk_widget_get_window(widget);
  return WindowView{window_,
                    widget,
                    surface,
                    surface ? gdk_window_get_state(surface) : GdkWindowState{},
                    gtk_widget_get_display(widget),
                    scale(),
                    config_.label};
}

void GtkBuiltins::deliver_event(const std::string& event, const JsonValue& payload) {
  // Handed over as arguments in JSON text that the page parses: pasted into the script as an object literal,
  // a "__proto__" key would set the object's prototype instead of being one of its keys. JSON text also
  // carries a NUL, which a GVariant string cannot.
  std::string event_text = utf8_lossy(to_compact_text(JsonValue(event)));
  std::string payload_text = utf8_lossy(to_compact_text(payload));
  for (const auto& [name, id] : event_listeners_) {
    if (name != event) continue;
    GVariantDict arguments;
    g_variant_dict_init(&arguments, nullptr);
    g_variant_dict_insert(&arguments, "id", "u", id);
    g_variant_dict_insert(&arguments, "event", "s", event_text.c_str());
    g_variant_dict_insert(&arguments, "payload", "s", payload_text.c_str());
    GVariantPtr held(g_variant_ref_sink(g_variant_dict_end(&arguments)));
    webkit_web_view_call_async_javascript_function(view_, kDeliverScript.data(),
                                                   static_cast<gssize>(kDeliverScript.size()), held.get(),
                                                   nullptr, nullptr, nullptr, nullptr, nullptr);
  }
}

std::uint32_t GtkBuiltins::add_image(GObjectPtr<GdkPixbuf> pixbuf) {
  std::uint32_t id = next_id_++;
  images_[id] = std::move(pixbuf);
  return id;
}

std::expected<GdkPixbuf*, std::string> GtkBuiltins::find_image(const JsonValue& args) {
  auto id = integer_arg(args, "rid");
  if (!id) return fail(id.error());
  auto it = images_.find(static_cast<std::uint32_t>(*id));
  if (*id < 0 || it == images_.end()) return fail("resource id " + std::to_string(*id) + " is not an image");
  return it->second.get();
}

double GtkBuiltins::scale() const {
  return gtk_widget_get_scale_factor(GTK_WIDGET(window_));
}

}  // namespace velmorant
