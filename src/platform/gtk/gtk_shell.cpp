#include "platform/gtk/gtk_shell.hpp"

#include "support/json_parse.hpp"
#include "velmorant_bridge_js.hpp"

namespace velmorant {
namespace {

constexpr const char* kMessageHandlerName = "velmorant";

// The page's pending answer. Only the main thread touches WebKit's objects; an answer made on a worker
// thread is carried over by `dispatch`.
struct PendingReply {
  WebKitScriptMessageReply* reply;
  JSCContext* context;

  PendingReply(WebKitScriptMessageReply* r, JSCContext* c)
      : reply(webkit_script_message_reply_ref(r)), context(c) {
    g_object_ref(context);
  }
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;
  ~PendingReply() { release(); }

  void answer(bool resolved, const std::string& json) {
    if (!reply) return;
    std::string text = (resolved ? "1" : "0") + json;
    JSCValue* value = jsc_value_new_string(context, text.c_str());
    webkit_script_message_reply_return_value(reply, value);
    g_object_unref(value);
    release();
  }

  void release() {
    if (!reply) return;
    // A reply dropped off the main thread is released there.
    auto* pair = new std::pair<WebKitScriptMessageReply*, JSCContext*>(reply, context);
    reply = nullptr;
    context = nullptr;
    g_main_context_invoke(
        nullptr,
        [](gpointer raw) -> gboolean {
          auto* held = static_cast<std::pair<WebKitScriptMessageReply*, JSCContext*>*>(raw);
          webkit_script_message_reply_unref(held->first);
          g_object_unref(held->second);
          delete held;
          return G_SOURCE_REMOVE;
        },
        pair);
  }
};

std::string property_text(JSCValue* object, const char* name) {
  if (!jsc_value_is_object(object)) return {};
  JSCValue* property = jsc_value_object_get_property(object, name);
  std::string text;
  if (jsc_value_is_string(property)) {
    char* raw = jsc_value_to_string(property);
    text = raw;
    g_free(raw);
  }
  g_object_unref(property);
  return text;
}

GdkPixbuf* icon_pixbuf(const DesktopWindowConfig& config) {
  if (config.icon_width <= 0 ||
      config.icon_rgba.size() != static_cast<std::size_t>(config.icon_width) * config.icon_height * 4)
    return nullptr;
  GBytes* bytes = g_bytes_new(config.icon_rgba.data(), config.icon_rgba.size());
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, config.icon_width,
                                                config.icon_height, config.icon_width * 4);
  g_bytes_unref(bytes);
  return pixbuf;
}

}  // namespace

std::expected<void, std::string> GtkShellWindow::show() {
  if (!window_) return std::unexpected(std::string("the window is gone"));
  // Only a hidden window is touched; gtk_window_present would also restore a minimised one.
  if (!gtk_widget_get_visible(GTK_WIDGET(window_))) gtk_widget_show(GTK_WIDGET(window_));
  return {};
}

std::expected<void, std::string> GtkShellWindow::set_focus() {
  if (!window_) return std::unexpected(std::string("the window is gone"));
  GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window_));
  if (!gtk_widget_get_visible(GTK_WIDGET(window_)) || !surface) return {};
  if (gdk_window_get_state(surface) & GDK_WINDOW_STATE_ICONIFIED) return {};
  if (gtk_window_is_active(window_)) return {};
  gtk_window_present_with_time(window_, GDK_CURRENT_TIME);
  if (!gtk_window_is_active(window_)) {
    // The window manager may refuse the first request; ask again directly.
    gdk_window_raise(surface);
    gdk_window_focus(surface, GDK_CURRENT_TIME);
  }
  return {};
}

GtkShell::GtkShell(const DesktopWindowConfig& config, DesktopHandlers& handlers)
    : config_(config), handlers_(handlers) {}

GtkShell::~GtkShell() = default;

ShellWindow* GtkShell::find_window(std::string_view label) {
  if (!main_window_ || label != config_.label) return nullptr;
  return main_window_.get();
}

std::expected<void, std::string> GtkShell::open_url(std::string_view url) {
  GError* error = nullptr;
  std::string text(url);
  if (!g_app_info_launch_default_for_uri(text.c_str(), nullptr, &error)) {
    std::string message = error ? error->message : "no default handler";
    if (error) g_error_free(error);
    return std::unexpected(message);
  }
  return {};
}

std::optional<std::filesystem::path> GtkShell::roaming_app_data_dir() {
  const char* data_dir = g_get_user_data_dir();
  if (!data_dir || data_dir[0] == '\0') return std::nullopt;
  return std::filesystem::path(data_dir);
}

void GtkShell::dispatch(std::function<void()> task) {
  auto* held = new std::function<void()>(std::move(task));
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer raw) -> gboolean {
        (*static_cast<std::function<void()>*>(raw))();
        return G_SOURCE_REMOVE;
      },
      held, [](gpointer raw) { delete static_cast<std::function<void()>*>(raw); });
}

std::expected<std::string, std::string> GtkShell::run_builtin(std::string_view full_name,
                                                              const JsonValue& args,
                                                              std::string_view window_label) {
  if (!builtins_ || window_label != config_.label)
    return std::unexpected("window " + std::string(window_label) + " not found");
  return builtins_->run(full_name, args);
}

void GtkShell::open_window() {
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  WebKitUserScript* bridge =
      webkit_user_script_new(velmorant_bridge_js, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, bridge);
  webkit_user_script_unref(bridge);
  g_signal_connect(content, "script-message-with-reply-received::velmorant", G_CALLBACK(on_script_message),
                   this);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, kMessageHandlerName,
                                                                         nullptr);

  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content,
                                       "default-content-security-policy",
                                       config_.content_security_policy.c_str(), nullptr));
  g_object_unref(content);
  webkit_settings_set_enable_developer_extras(webkit_web_view_get_settings(view_), TRUE);

  window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(window_, config_.title.c_str());
  gtk_window_set_default_size(window_, config_.width, config_.height);
  GdkGeometry limits{};
  limits.min_width = config_.min_width;
  limits.min_height = config_.min_height;
  gtk_window_set_geometry_hints(window_, nullptr, &limits, GDK_HINT_MIN_SIZE);
  if (GdkPixbuf* icon = icon_pixbuf(config_)) {
    gtk_window_set_icon(window_, icon);
    g_object_unref(icon);
  }
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  g_signal_connect(window_, "destroy", G_CALLBACK(on_window_destroyed), this);

  main_window_ = std::make_unique<GtkShellWindow>(window_);
  builtins_ = std::make_unique<GtkBuiltins>(config_, window_, view_);
  webkit_web_view_load_uri(view_, config_.url.c_str());
  gtk_widget_show_all(GTK_WIDGET(window_));
}

void GtkShell::run_event_loop() {
  // Once the loop runs: the window first, then the setup step, before any call of the page is delivered.
  g_idle_add_full(
      G_PRIORITY_HIGH,
      [](gpointer self) -> gboolean {
        auto* shell = static_cast<GtkShell*>(self);
        shell->open_window();
        shell->handlers_.on_ready(*shell);
        return G_SOURCE_REMOVE;
      },
      this, nullptr);
  gtk_main();
}

void GtkShell::on_window_destroyed(GtkWidget* /*widget*/, gpointer self) {
  auto* shell = static_cast<GtkShell*>(self);
  if (shell->main_window_) shell->main_window_->forget();
  shell->builtins_.reset();
  shell->window_ = nullptr;
  shell->view_ = nullptr;
  gtk_main_quit();
}

gboolean GtkShell::on_script_message(WebKitUserContentManager* /*manager*/, JSCValue* message,
                                     WebKitScriptMessageReply* reply, gpointer self) {
  static_cast<GtkShell*>(self)->deliver_page_call(message, reply);
  return TRUE;
}

void GtkShell::deliver_page_call(JSCValue* message, WebKitScriptMessageReply* reply) {
  auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(message));
  PageCall call;
  call.name = property_text(message, "name");
  auto args = parse_json(property_text(message, "args"));
  call.args = args && args->is_object() ? std::move(*args) : JsonValue::object();
  call.window_label = config_.label;
  const char* uri = view_ ? webkit_web_view_get_uri(view_) : nullptr;
  call.page_url = uri ? uri : "";
  call.respond = [this, pending](bool resolved, std::string json) {
    dispatch([pending, resolved, json = std::move(json)] { pending->answer(resolved, json); });
  };
  handlers_.on_page_call(*this, std::move(call));
}

std::expected<void, std::string> run_desktop(const DesktopWindowConfig& config, DesktopHandlers& handlers) {
  if (!gtk_init_check(nullptr, nullptr)) return std::unexpected(std::string("cannot open the display"));
  GtkShell shell(config, handlers);
  shell.run_event_loop();
  return {};
}

}  // namespace velmorant
