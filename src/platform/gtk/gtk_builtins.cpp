#include "platform/gtk/gtk_builtins.hpp"

#include <filesystem>
#include <vector>

#include "platform/gtk/image_loading.hpp"
#include "support/json_write.hpp"

namespace velmorant {
namespace {

namespace fs = std::filesystem;
using Answer = GtkBuiltins::Answer;

std::unexpected<std::string> fail(std::string text) {
  return std::unexpected(std::move(text));
}

std::expected<std::string, std::string> string_arg(const JsonValue& args, const char* key) {
  auto it = args.find(key);
  if (it == args.end() || !it->is_string()) return fail(std::string("argument ") + key + " must be a string");
  return it->get<std::string>();
}

std::expected<std::int64_t, std::string> integer_arg(const JsonValue& args, const char* key) {
  auto it = args.find(key);
  if (it == args.end() || !it->is_number_integer())
    return fail(std::string("argument ") + key + " must be an integer");
  return it->get<std::int64_t>();
}

std::expected<std::vector<std::uint8_t>, std::string> bytes_arg(const JsonValue& args, const char* key) {
  auto it = args.find(key);
  if (it == args.end() || !it->is_array())
    return fail(std::string("argument ") + key + " must be an array of bytes");
  std::vector<std::uint8_t> bytes;
  bytes.reserve(it->size());
  for (const JsonValue& item : *it) {
    if (!item.is_number_unsigned() || item.get<std::uint64_t>() > 255)
      return fail(std::string("argument ") + key + " must be an array of bytes");
    bytes.push_back(static_cast<std::uint8_t>(item.get<std::uint64_t>()));
  }
  return bytes;
}

std::expected<std::vector<std::string>, std::string> strings_arg(const JsonValue& args, const char* key) {
  auto it = args.find(key);
  if (it == args.end() || !it->is_array())
    return fail(std::string("argument ") + key + " must be an array of texts");
  std::vector<std::string> texts;
  for (const JsonValue& item : *it) {
    if (!item.is_string()) return fail(std::string("argument ") + key + " must be an array of texts");
    texts.push_back(item.get<std::string>());
  }
  return texts;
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

// Lexical normalisation that keeps "." for an empty result and drops a trailing separator.
std::string normalized(const fs::path& path) {
  fs::path normal = path.lexically_normal();
  std::string text = normal.string();
  if (text.size() > 1 && text.back() == '/') text.pop_back();
  return text.empty() ? "." : text;
}

std::optional<fs::path> base_directory(std::string_view name, std::string_view identifier) {
  auto special = [](GUserDirectory directory) -> std::optional<fs::path> {
    const char* found = g_get_user_special_dir(directory);
    if (!found) return std::nullopt;
    return fs::path(found);
  };
  fs::path data = g_get_user_data_dir(), config = g_get_user_config_dir(), cache = g_get_user_cache_dir();
  if (name == "home") return fs::path(g_get_home_dir());
  if (name == "data" || name == "local_data") return data;
  if (name == "config") return config;
  if (name == "cache") return cache;
  if (name == "runtime") return fs::path(g_get_user_runtime_dir());
  if (name == "temp") return fs::path(g_get_tmp_dir());
  if (name == "app_data" || name == "app_local_data") return data / identifier;
  if (name == "app_config") return config / identifier;
  if (name == "app_cache") return cache / identifier;
  if (name == "app_log") return data / identifier / "logs";
  if (name == "desktop") return special(G_USER_DIRECTORY_DESKTOP);
  if (name == "document") return special(G_USER_DIRECTORY_DOCUMENTS);
  if (name == "download") return special(G_USER_DIRECTORY_DOWNLOAD);
  if (name == "audio") return special(G_USER_DIRECTORY_MUSIC);
  if (name == "picture") return special(G_USER_DIRECTORY_PICTURES);
  if (name == "public") return special(G_USER_DIRECTORY_PUBLIC_SHARE);
  if (name == "template") return special(G_USER_DIRECTORY_TEMPLATES);
  if (name == "video") return special(G_USER_DIRECTORY_VIDEOS);
  return std::nullopt;
}

std::string gerror_text(GError* error, const char* fallback) {
  std::string text = error ? error->message : fallback;
  if (error) g_error_free(error);
  return text;
}

}  // namespace

GtkBuiltins::~GtkBuiltins() {
  for (auto& [id, pixbuf] : images_) g_object_unref(pixbuf);
}

std::expected<std::string, std::string> GtkBuiltins::run(std::string_view full_name, const JsonValue& args) {
  std::size_t colon = full_name.find(':');
  std::string_view group = full_name.substr(0, colon);
  std::string_view command =
      colon == std::string_view::npos ? std::string_view{} : full_name.substr(colon + 1);
  Answer answer = fail(std::string(full_name) + " is not supported by this shell");
  if (group == "application") answer = run_application(command, args);
  if (group == "event") answer = run_event(command, args);
  if (group == "image") answer = run_image(command, args);
  if (group == "opener") answer = run_opener(command, args);
  if (group == "path") answer = run_path(command, args);
  if (group == "resources") answer = run_resources(command, args);
  if (group == "webview") answer = run_webview(command, args);
  if (group == "window") answer = run_window(command, args);
  if (!answer) return std::unexpected(answer.error());
  return to_compact_text(*answer);
}

void GtkBuiltins::end_page() {
  event_listeners_.clear();
  app_listeners_.clear();
}

Answer GtkBuiltins::run_application(std::string_view command, const JsonValue& args) {
  if (command == "version") return config_.app_version;
  if (command == "name") return config_.app_name;
  if (command == "identifier") return config_.app_identifier;
  if (command == "bundle_type") return nullptr;  // not started from an installed bundle
  if (command == "shell_version") {
    return "webkitgtk-" + std::to_string(webkit_get_major_version()) + "." +
           std::to_string(webkit_get_minor_version()) + "." + std::to_string(webkit_get_micro_version());
  }
  if (command == "supports_multiple_windows") return false;
  if (command == "register_listener" || command == "remove_listener") {
    auto event = string_arg(args, "event");
    if (!event) return fail(event.error());
    if (command == "register_listener") {
      std::uint32_t id = next_id_++;
      app_listeners_.insert({*event, id});
      return id;
    }
    auto id = integer_arg(args, "id");
    if (!id) return fail(id.error());
    app_listeners_.erase({*event, static_cast<std::uint32_t>(*id)});
    return nullptr;
  }
  return fail("application:" + std::string(command) + " is not supported by this shell");
}

Answer GtkBuiltins::run_event(std::string_view command, const JsonValue& args) {
  auto event = string_arg(args, "event");
  if (!event) return fail(event.error());
  if (command == "listen") {
    std::uint32_t id = next_id_++;
    event_listeners_.insert({*event, id});
    return id;
  }
  if (command == "unlisten") {
    auto id = integer_arg(args, "id");
    if (!id) return fail(id.error());
    event_listeners_.erase({*event, static_cast<std::uint32_t>(*id)});
    return nullptr;
  }
  JsonValue payload = args.contains("payload") ? args["payload"] : JsonValue(nullptr);
  if (command == "emit") {
    deliver_event(*event, payload);
    return nullptr;
  }
  if (command == "emit_to") {
    auto target = string_arg(args, "target");
    if (!target) return fail(target.error());
    if (*target == config_.label) deliver_event(*event, payload);
    return nullptr;
  }
  return fail("event:" + std::string(command) + " is not supported by this shell");
}

void GtkBuiltins::deliver_event(const std::string& event, const JsonValue& payload) {
  for (const auto& [name, id] : event_listeners_) {
    if (name != event) continue;
    std::string script = "window.__velmorantDeliver(" + std::to_string(id) + "," +
                         to_compact_text(JsonValue(event)) + "," + to_compact_text(payload) + ")";
    webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
  }
}

std::uint32_t GtkBuiltins::add_image(GdkPixbuf* pixbuf) {
  std::uint32_t id = next_id_++;
  images_[id] = pixbuf;
  return id;
}

std::expected<GdkPixbuf*, std::string> GtkBuiltins::find_image(const JsonValue& args) {
  auto id = integer_arg(args, "rid");
  if (!id) return fail(id.error());
  auto it = images_.find(static_cast<std::uint32_t>(*id));
  if (*id < 0 || it == images_.end()) return fail("resource id " + std::to_string(*id) + " is not an image");
  return it->second;
}

Answer GtkBuiltins::run_image(std::string_view command, const JsonValue& args) {
  if (command == "new") {
    auto rgba = bytes_arg(args, "rgba");
    auto width = integer_arg(args, "width");
    auto height = integer_arg(args, "height");
    if (!rgba) return fail(rgba.error());
    if (!width || !height) return fail("width and height must be positive integers");
    if (auto fits = check_image_size(*width, *height); !fits) return fail(fits.error());
    if (rgba->size() != static_cast<std::size_t>(*width * *height * 4))
      return fail("rgba must hold width * height * 4 bytes");
    GBytes* bytes = g_bytes_new(rgba->data(), rgba->size());
    GdkPixbuf* pixbuf =
        gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(*width),
                                  static_cast<int>(*height), static_cast<int>(*width * 4));
    g_bytes_unref(bytes);
    return add_image(pixbuf);
  }
  if (command == "from_bytes") {
    auto data = bytes_arg(args, "bytes");
    if (!data) return fail(data.error());
    auto pixbuf = load_image_bytes(*data);
    if (!pixbuf) return fail(pixbuf.error());
    return add_image(*pixbuf);
  }
  if (command == "from_path") {
    auto path = string_arg(args, "path");
    if (!path) return fail(path.error());
    auto pixbuf = load_image_file(*path);
    if (!pixbuf) return fail(pixbuf.error());
    return add_image(*pixbuf);
  }
  auto image = find_image(args);
  if (!image) return fail(image.error());
  int width = gdk_pixbuf_get_width(*image), height = gdk_pixbuf_get_height(*image);
  if (command == "size") return JsonValue{{"width", width}, {"height", height}};
  if (command == "rgba") {
    GdkPixbuf* with_alpha = gdk_pixbuf_add_alpha(*image, FALSE, 0, 0, 0);
    const guint8* pixels = gdk_pixbuf_read_pixels(with_alpha);
    int stride = gdk_pixbuf_get_rowstride(with_alpha);
    JsonValue bytes = JsonValue::array();
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width * 4; ++x) bytes.push_back(pixels[y * stride + x]);
    }
    g_object_unref(with_alpha);
    return bytes;
  }
  return fail("image:" + std::string(command) + " is not supported by this shell");
}

Answer GtkBuiltins::run_opener(std::string_view command, const JsonValue& args) {
  if (command == "open_url") {
    auto url = string_arg(args, "url");
    if (!url) return fail(url.error());
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(url->c_str(), nullptr, &error))
      return fail(gerror_text(error, "failed"));
    return nullptr;
  }
  if (command == "reveal_item_in_dir") {
    auto path = string_arg(args, "path");
    if (!path) return fail(path.error());
    std::error_code ignored;
    if (!fs::exists(*path, ignored)) return fail("path " + *path + " does not exist");
    fs::path absolute = fs::absolute(*path, ignored);
    GFile* item = g_file_new_for_path(absolute.c_str());
    char* item_uri = g_file_get_uri(item);
    g_object_unref(item);
    // The file manager's own call selects the item; without one the folder opens.
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    bool shown = false;
    if (bus) {
      const char* uris[] = {item_uri, nullptr};
      GVariant* result = g_dbus_connection_call_sync(
          bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
          "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr,
          G_DBUS_CALL_FLAGS_NO_AUTO_START, 5000, nullptr, nullptr);
      if (result) g_variant_unref(result);
      shown = result != nullptr;
      g_object_unref(bus);
    }
    g_free(item_uri);
    if (shown) return nullptr;
    GFile* folder = g_file_new_for_path(absolute.parent_path().c_str());
    char* folder_uri = g_file_get_uri(folder);
    g_object_unref(folder);
    bool opened = g_app_info_launch_default_for_uri(folder_uri, nullptr, &error);
    g_free(folder_uri);
    if (!opened) return fail(gerror_text(error, "failed"));
    return nullptr;
  }
  return fail("opener:" + std::string(command) + " is not supported by this shell");
}

Answer GtkBuiltins::run_path(std::string_view command, const JsonValue& args) {
  if (command == "resolve_directory") {
    auto directory = string_arg(args, "directory");
    if (!directory) return fail(directory.error());
    auto base = base_directory(*directory, config_.app_identifier);
    if (!base) return fail("unknown base directory " + *directory);
    if (auto path = args.find("path"); path != args.end() && path->is_string())
      *base /= path->get<std::string>();
    return normalized(*base);
  }
  if (command == "resolve" || command == "join") {
    auto parts = strings_arg(args, "paths");
    if (!parts) return fail(parts.error());
    fs::path joined;
    for (const std::string& part : *parts) {
      if (command == "join" && !joined.empty() && !part.empty() && part.front() == '/') {
        joined /= part.substr(1);  // joining never restarts at the root
      } else {
        joined /= part;
      }
    }
    if (command == "resolve" && joined.is_relative()) {
      std::error_code ignored;
      joined = fs::current_path(ignored) / joined;
    }
    return normalized(joined);
  }
  auto text = string_arg(args, "path");
  if (!text) return fail(text.error());
  fs::path path(*text);
  if (command == "normalize") return normalized(path);
  if (command == "is_absolute") return path.is_absolute();
  if (command == "dirname") {
    fs::path trimmed = fs::path(normalized(path));
    if (!trimmed.has_parent_path() || trimmed == trimmed.root_path())
      return fail("path has no parent directory");
    return trimmed.parent_path().string();
  }
  if (command == "extname") {
    std::string extension = fs::path(normalized(path)).extension().string();
    if (extension.empty()) return fail("path has no extension");
    return extension.substr(1);
  }
  if (command == "basename") {
    std::string name = fs::path(normalized(path)).filename().string();
    if (auto ext = args.find("ext"); ext != args.end() && ext->is_string()) {
      std::string suffix = ext->get<std::string>();
      if (!suffix.empty() && name.size() > suffix.size() && name.ends_with(suffix))
        name.erase(name.size() - suffix.size());
    }
    return name;
  }
  return fail("path:" + std::string(command) + " is not supported by this shell");
}

Answer GtkBuiltins::run_resources(std::string_view command, const JsonValue& args) {
  if (command != "close")
    return fail("resources:" + std::string(command) + " is not supported by this shell");
  auto id = integer_arg(args, "rid");
  if (!id) return fail(id.error());
  auto it = images_.find(static_cast<std::uint32_t>(*id));
  if (*id < 0 || it == images_.end()) return fail("resource id " + std::to_string(*id) + " is invalid");
  g_object_unref(it->second);
  images_.erase(it);
  return nullptr;
}

double GtkBuiltins::scale() const {
  return gtk_widget_get_scale_factor(GTK_WIDGET(window_));
}

Answer GtkBuiltins::run_webview(std::string_view command, const JsonValue& /*args*/) {
  if (command == "get_all_webviews") {
    return JsonValue::array({JsonValue{{"label", config_.label}, {"windowLabel", config_.label}}});
  }
  if (command == "webview_position") {
    int x = 0, y = 0;
    gtk_widget_translate_coordinates(GTK_WIDGET(view_), GTK_WIDGET(window_), 0, 0, &x, &y);
    return point(x * scale(), y * scale());
  }
  if (command == "webview_size") {
    return extent(gtk_widget_get_allocated_width(GTK_WIDGET(view_)) * scale(),
                  gtk_widget_get_allocated_height(GTK_WIDGET(view_)) * scale());
  }
  if (command == "internal_toggle_devtools") {
    WebKitWebInspector* inspector = webkit_web_view_get_inspector(view_);
    if (inspector_open_) {
      webkit_web_inspector_close(inspector);
    } else {
      webkit_web_inspector_show(inspector);
    }
    inspector_open_ = !inspector_open_;
    return nullptr;
  }
  return fail("webview:" + std::string(command) + " is not supported by this shell");
}

Answer GtkBuiltins::run_window(std::string_view command, const JsonValue& args) {
  if (auto label = args.find("label"); label != args.end() && label->is_string() && *label != config_.label) {
    return fail("window " + label->get<std::string>() + " not found");
  }
  GtkWidget* widget = GTK_WIDGET(window_);
  GdkWindow* surface = gtk_widget_get_window(widget);
  GdkWindowState state = surface ? gdk_window_get_state(surface) : GdkWindowState{};
  GdkDisplay* display = gtk_widget_get_display(widget);
  double factor = scale();

  if (command == "get_all_windows") return JsonValue::array({config_.label});
  if (command == "scale_factor") return factor;
  if (command == "inner_size") {
    int width = 0, height = 0;
    gtk_window_get_size(window_, &width, &height);
    return extent(width * factor, height * factor);
  }
  if (command == "inner_position") {
    int x = 0, y = 0;
    if (surface) gdk_window_get_origin(surface, &x, &y);
    return point(x * factor, y * factor);
  }
  if (command == "outer_position" || command == "outer_size") {
    GdkRectangle frame{};
    if (surface) gdk_window_get_frame_extents(surface, &frame);
    if (command == "outer_position") return point(frame.x * factor, frame.y * factor);
    return extent(frame.width * factor, frame.height * factor);
  }
  if (command == "is_fullscreen") return (state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
  if (command == "is_minimized") return (state & GDK_WINDOW_STATE_ICONIFIED) != 0;
  if (command == "is_maximized") return (state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
  if (command == "is_always_on_top") return (state & GDK_WINDOW_STATE_ABOVE) != 0;
  if (command == "is_focused") return static_cast<bool>(gtk_window_is_active(window_));
  if (command == "is_decorated") return static_cast<bool>(gtk_window_get_decorated(window_));
  if (command == "is_resizable" || command == "is_maximizable")
    return static_cast<bool>(gtk_window_get_resizable(window_));
  if (command == "is_minimizable") return true;
  if (command == "is_closable") return static_cast<bool>(gtk_window_get_deletable(window_));
  if (command == "is_visible") return static_cast<bool>(gtk_widget_is_visible(widget));
  if (command == "is_enabled") return static_cast<bool>(gtk_widget_get_sensitive(widget));
  if (command == "title") {
    const char* title = gtk_window_get_title(window_);
    return std::string(title ? title : "");
  }
  if (command == "theme") {
    gboolean prefer_dark = FALSE;
    char* theme_name = nullptr;
    g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &prefer_dark,
                 "gtk-theme-name", &theme_name, nullptr);
    bool dark = prefer_dark || (theme_name && g_str_has_suffix(theme_name, "-dark"));
    g_free(theme_name);
    return dark ? "dark" : "light";
  }
  if (command == "current_monitor")
    return surface ? monitor_json(gdk_display_get_monitor_at_window(display, surface)) : nullptr;
  if (command == "primary_monitor") return monitor_json(gdk_display_get_primary_monitor(display));
  if (command == "available_monitors") {
    JsonValue monitors = JsonValue::array();
    for (int i = 0; i < gdk_display_get_n_monitors(display); ++i)
      monitors.push_back(monitor_json(gdk_display_get_monitor(display, i)));
    return monitors;
  }
  if (command == "monitor_from_point") {
    auto x = integer_arg(args, "x");
    auto y = integer_arg(args, "y");
    if (!x || !y) return fail("arguments x and y must be integers");
    return monitor_json(gdk_display_get_monitor_at_point(display, static_cast<int>(*x / factor),
                                                         static_cast<int>(*y / factor)));
  }
  if (command == "cursor_position") {
    int x = 0, y = 0;
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
    if (pointer) gdk_device_get_position(pointer, nullptr, &x, &y);
    return point(x * factor, y * factor);
  }
  // Mobile-only identities: none on a desktop.
  if (command == "activity_name" || command == "scene_identifier") return nullptr;
  if (command == "internal_toggle_maximize") {
    if (!gtk_window_get_resizable(window_)) return nullptr;
    if (state & GDK_WINDOW_STATE_MAXIMIZED) {
      gtk_window_unmaximize(window_);
    } else {
      gtk_window_maximize(window_);
    }
    return nullptr;
  }
  return fail("window:" + std::string(command) + " is not supported by this shell");
}

}  // namespace velmorant
