#include "platform/gtk/gtk_shell.hpp"

#include <cstdio>

#include "support/json_parse.hpp"
#include "support/text.hpp"

namespace velmorant {
namespace {

constexpr const char* kCallMessage = "velmorant-call";
constexpr const char* kDocumentMessage = "velmorant-document";
constexpr const char* kReplyMessage = "velmorant-reply";
// Beside the executable; WebKit loads every module in it into the page's web process.
constexpr const char* kWebExtensionFolder = "web-extensions";
constexpr const char* kWebExtensionModule = "libvelmorant-bridge.so";

// The page's pending answer. Only the main thread touches WebKit's objects; an answer made on a worker
// thread is carried over by `dispatch`.
struct PendingReply {
  WebKitUserMessage* message;

  explicit PendingReply(WebKitUserMessage* m) : message(WEBKIT_USER_MESSAGE(g_object_ref(m))) {}
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;
  ~PendingReply() { release(); }

  void answer(bool resolved, const std::string& json) {
    if (!message) return;
    // The page parses every answer as JSON text: bytes that are not UTF-8 are carried as U+FFFD.
    std::string text = utf8_lossy((resolved ? "1" : "0") + json);
    GBytesPtr bytes(g_bytes_new(text.data(), text.size()));
    webkit_user_message_send_reply(
        message, webkit_user_message_new(
                     kReplyMessage, g_variant_new_from_bytes(G_VARIANT_TYPE_BYTESTRING, bytes.get(), TRUE)));
    release();
  }

  void release() {
    if (!message) return;
    // A reply dropped off the main thread is released there.
    WebKitUserMessage* held = message;
    message = nullptr;
    g_main_context_invoke(
        nullptr,
        [](gpointer raw) -> gboolean {
          g_object_unref(raw);
          return G_SOURCE_REMOVE;
        },
        held);
  }
};

std::string variant_bytes(GVariant* value) {
  gsize size = 0;
  const char* data = static_cast<const char*>(g_variant_get_fixed_array(value, &size, 1));
  return std::string(data ? data : "", size);
}

std::optional<std::filesystem::path> own_executable_dir() {
  GFreePtr<> target(g_file_read_link("/proc/self/exe", nullptr));
  if (!target) return std::nullopt;
  return std::filesystem::path(target.get()).parent_path();
}

std::string waiting_hint(const std::string& url) {
  return "Velmorant Agent: the front end is expected at " + url +
         " and nothing answers there yet; the window shows it as soon as it does (retrying every second)";
}

std::string waiting_page(const std::string& url) {
  std::string link = GFreePtr<>(g_markup_escape_text(url.c_str(), -1)).get();
  return "<!doctype html><html><head><meta charset=\"utf-8\"><title>Velmorant Agent</title><style>"
         "body{font-family:sans-serif;background:#f4f8fa;color:#185c78;margin:3em}"
         "code{background:#e2edf2;padding:.1em .3em}</style></head><body>"
         "<h1>Waiting for the front end</h1><p>The front end is expected at <code>" +
         link +
         "</code>. Nothing answers there yet; this window loads it as soon as it does.</p>"
         "<p>For a first try, serve a folder holding an <code>index.html</code> there, for instance with "
         "<code>python3 -m http.server 1420 --bind 127.0.0.1</code>.</p></body></html>";
}

GObjectPtr<GdkPixbuf> icon_pixbuf(const DesktopWindowConfig& config) {
  if (config.icon_width <= 0 ||
      config.icon_rgba.size() != static_cast<std::size_t>(config.icon_width) * config.icon_height * 4)
    return nullptr;
  GBytesPtr bytes(g_bytes_new(config.icon_rgba.data(), config.icon_rgba.size()));
  return GObjectPtr<GdkPixbuf>(gdk_pixbuf_new_from_bytes(bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8,
                                                         config.icon_width, config.icon_height,
                                                         config.icon_width * 4));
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

GtkShell::~GtkShell() {
  stop_waiting();
}

ShellWindow* GtkShell::find_window(std::string_view label) {
  if (!main_window_ || label != config_.label) return nullptr;
  return main_window_.get();
}

std::expected<void, std::string> GtkShell::open_url(std::string_view url) {
  return launch_default_for_uri(url);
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

std::expected<std::string, std::string> GtkShell::run_builtin(BuiltinName name, const JsonValue& args,
                                                              std::string_view window_label) {
  if (!builtins_ || window_label != config_.label)
    return std::unexpected("window " + std::string(window_label) + " not found");
  return builtins_->run(name, args);
}

void GtkShell::load_web_extension() {
  // The page's bridge is offered by a module of our own in the web process; without it no page can call.
  auto dir = own_executable_dir();
  std::error_code ignored;
  if (!dir || !std::filesystem::exists(*dir / kWebExtensionFolder / kWebExtensionModule, ignored)) {
    std::fprintf(stderr, "Velmorant Agent: the page bridge %s/%s is missing beside the executable\n",
                 kWebExtensionFolder, kWebExtensionModule);
  }
  WebKitWebContext* web_context = webkit_web_context_get_default();
  std::string folder = dir ? (*dir / kWebExtensionFolder).string() : std::string(kWebExtensionFolder);
  webkit_web_context_set_web_extensions_directory(web_context, folder.c_str());
  webkit_web_context_set_web_extensions_initialization_user_data(
      web_context, g_variant_new_string(config_.local_origin.c_str()));
}

void GtkShell::open_window() {
  load_web_extension();
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "default-content-security-policy",
                                       config_.content_security_policy.c_str(), nullptr));
  WebKitSettings* settings = webkit_web_view_get_settings(view_);
  webkit_settings_set_enable_developer_extras(settings, TRUE);
  // A page taken back from the cache would come back without a document of its own.
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  webkit_settings_set_enable_page_cache(settings, FALSE);
  G_GNUC_END_IGNORE_DEPRECATIONS
  g_signal_connect(view_, "user-message-received", G_CALLBACK(on_user_message), this);
  g_signal_connect(view_, "load-failed", G_CALLBACK(on_load_failed), this);

  window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(window_, config_.title.c_str());
  gtk_window_set_default_size(window_, config_.width, config_.height);
  GdkGeometry limits{};
  limits.min_width = config_.min_width;
  limits.min_height = config_.min_height;
  gtk_window_set_geometry_hints(window_, nullptr, &limits, GDK_HINT_MIN_SIZE);
  if (GObjectPtr<GdkPixbuf> icon = icon_pixbuf(config_)) gtk_window_set_icon(window_, icon.get());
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
  shell->stop_waiting();
  if (shell->main_window_) shell->main_window_->forget();
  shell->builtins_.reset();
  shell->window_ = nullptr;
  shell->view_ = nullptr;
  gtk_main_quit();
}

gboolean GtkShell::on_user_message(WebKitWebView* /*view*/, WebKitUserMessage* message, gpointer self) {
  auto* shell = static_cast<GtkShell*>(self);
  const char* name = webkit_user_message_get_name(message);
  GVariant* parameters = webkit_user_message_get_parameters(message);
  if (g_strcmp0(name, kDocumentMessage) == 0 && parameters &&
      g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ss)"))) {
    const char* token = nullptr;
    g_variant_get(parameters, "(&s&s)", &token, nullptr);
    shell->begin_document(token);
    return TRUE;
  }
  if (g_strcmp0(name, kCallMessage) == 0 && parameters &&
      g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ssayay)"))) {
    shell->deliver_page_call(message);
    return TRUE;
  }
  return FALSE;
}

void GtkShell::begin_document(std::string token) {
  current_document_ = std::move(token);
  // What a page registered ends with it.
  if (builtins_) builtins_->end_page();
}

void GtkShell::deliver_page_call(WebKitUserMessage* message) {
  GVariant* parameters = webkit_user_message_get_parameters(message);
  const char* token = nullptr;
  const char* url = nullptr;
  GVariant* name = nullptr;
  GVariant* args_text = nullptr;
  g_variant_get(parameters, "(&s&s@ay@ay)", &token, &url, &name, &args_text);
  GVariantPtr owned_name(name), owned_args(args_text);
  auto pending = std::make_shared<PendingReply>(message);
  PageCall call;
  call.name = variant_bytes(name);
  auto args = parse_json(variant_bytes(args_text));
  if (args) {
    call.args = std::move(*args);
  } else {
    call.args_error = args.error();
  }
  call.window_label = config_.label;
  call.page_url = url;
  call.from_current_page = !current_document_.empty() && current_document_ == token;
  call.respond = [this, pending](bool resolved, std::string json) {
    dispatch([pending, resolved, json = std::move(json)] { pending->answer(resolved, json); });
  };
  handlers_.on_page_call(*this, std::move(call));
}

gboolean GtkShell::on_load_failed(WebKitWebView* /*view*/, WebKitLoadEvent /*event*/, const char* failing_uri,
                                  GError* error, gpointer self) {
  auto* shell = static_cast<GtkShell*>(self);
  // Only the front end's own address waits for its server; a load that another one replaced did not fail.
  if (!failing_uri || !std::string_view(failing_uri).starts_with(shell->config_.local_origin + "/"))
    return FALSE;
  if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
      g_error_matches(error, WEBKIT_POLICY_ERROR,
                      WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE))
    return FALSE;
  shell->show_waiting_page();
  return TRUE;
}

void GtkShell::show_waiting_page() {
  if (!view_) return;
  if (!hint_written_) {
    std::fprintf(stderr, "%s\n", waiting_hint(config_.url).c_str());
    std::fflush(stderr);
    hint_written_ = true;
  }
  // A page of the agent's own, not of the front end's origin: it gets no bridge.
  webkit_web_view_load_html(view_, waiting_page(config_.url).c_str(), "about:blank");
  if (retry_timer_) return;
  retry_timer_ = g_timeout_add_seconds(
      1,
      [](gpointer self) -> gboolean {
        static_cast<GtkShell*>(self)->probe_front_end();
        return G_SOURCE_CONTINUE;
      },
      this);
}

void GtkShell::probe_front_end() {
  if (probe_) return;  // the last one is still trying
  GUriPtr uri(g_uri_parse(config_.url.c_str(), G_URI_FLAGS_NONE, nullptr));
  if (!uri) return;
  int port = g_uri_get_port(uri.get());
  std::string host = g_uri_get_host(uri.get()) ? g_uri_get_host(uri.get()) : "";
  probe_.reset(g_cancellable_new());
  // The client's one reference goes with the connection attempt and ends in its callback.
  GSocketClient* client = g_socket_client_new();
  g_socket_client_set_timeout(client, 2);
  g_socket_client_connect_to_host_async(
      client, host.c_str(), static_cast<guint16>(port > 0 ? port : 80), probe_.get(),
      [](GObject* source, GAsyncResult* result, gpointer self) {
        GObjectPtr<GObject> client(source);
        GError* error = nullptr;
        GObjectPtr<GSocketConnection> connection(
            g_socket_client_connect_to_host_finish(G_SOCKET_CLIENT(source), result, &error));
        GErrorPtr failure(error);
        if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED))
          return;  // the shell stopped waiting; it may be gone
        auto* shell = static_cast<GtkShell*>(self);
        shell->probe_.reset();
        if (!connection) return;
        shell->stop_waiting();
        if (shell->view_) webkit_web_view_load_uri(shell->view_, shell->config_.url.c_str());
      },
      this);
}

void GtkShell::stop_waiting() {
  if (retry_timer_) g_source_remove(retry_timer_);
  retry_timer_ = 0;
  if (probe_) {
    g_cancellable_cancel(probe_.get());
    probe_.reset();
  }
}

std::expected<void, std::string> run_desktop(const DesktopWindowConfig& config, DesktopHandlers& handlers) {
  if (!gtk_init_check(nullptr, nullptr)) return std::unexpected(std::string("cannot open the display"));
  GtkShell shell(config, handlers);
  shell.run_event_loop();
  return {};
}

}  // namespace velmorant
