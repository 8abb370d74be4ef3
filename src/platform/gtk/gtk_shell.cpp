#include "platform/gtk/gtk_shell.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "platform/gtk/bridge_messages.hpp"
#include "platform/port_holders.hpp"
#include "platform/private_files.hpp"

namespace velmorant {
namespace {

// Beside the executable; WebKit loads every module in it into the page's web process.
constexpr const char* kWebExtensionFolder = "web-extensions";
constexpr const char* kWebExtensionModule = "libvelmorant-bridge.so";
// Inside the application's data folder, the web engine's folder: its storage and its cache of the front
// end's answers.
constexpr const char* kWebEngineFolder = "webkit";
constexpr const char* kWebsiteDataFolder = "data";
constexpr const char* kWebCacheFolder = "cache";

// Which display could not be opened, and how to get one.
std::string no_display_text() {
  const char* display = std::getenv("DISPLAY");
  std::string which =
      display && *display ? "the display " + std::string(display) : "a display (DISPLAY is not set)";
  return "cannot open " + which +
         "; on a machine without one, run the agent on a virtual display: xvfb-run -a " +
         "build/velmorant-agent";
}

GVariant* bytes_variant(GBytes* bytes) {
  return g_variant_new_from_bytes(G_VARIANT_TYPE(bridge::kReplyType), bytes, TRUE);
}

// The answer to one call of the page. WebKit's objects live on the main thread: an answer made there goes
// at once, one made on a task's thread hops there once.
class WindowAnswerSink final : public AnswerSink {
 public:
  WindowAnswerSink(WebKitUserMessage* message, LongReplies& long_replies)
      : message_(WEBKIT_USER_MESSAGE(g_object_ref(message))), long_replies_(long_replies) {}
  WindowAnswerSink(const WindowAnswerSink&) = delete;
  WindowAnswerSink& operator=(const WindowAnswerSink&) = delete;
  ~WindowAnswerSink() override {
    // Only when no answer was sent: the message is let go on the main thread.
    if (message_)
      g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, &release, message_.release(), nullptr);
  }

  void send(bool resolved, std::string json) override {
    auto* reply = new Reply{std::move(message_), long_replies_, resolved, std::move(json)};
    g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, &send_reply, reply, nullptr);
  }

 private:
  struct Reply {
    GObjectPtr<WebKitUserMessage> message;
    LongReplies& long_replies;
    bool resolved;
    std::string json;
  };

  static gboolean send_reply(gpointer raw) {
    std::unique_ptr<Reply> reply(static_cast<Reply*>(raw));
    // The reply's own buffer goes to WebKit, not a copy; it is freed when WebKit lets the bytes go.
    auto* text = new std::string(std::move(reply->json));
    std::size_t size = text->size();
    GBytesPtr bytes(g_bytes_new_with_free_func(
        text->data(), size, [](gpointer held) { delete static_cast<std::string*>(held); }, text));
    GVariant* parameters = nullptr;
    if (size <= bridge::kPieceBytes) {
      parameters = bytes_variant(bytes.get());
    } else {
      GBytesPtr first(g_bytes_new_from_bytes(bytes.get(), 0, bridge::kPieceBytes));
      std::uint64_t transfer = reply->long_replies.begin(std::move(bytes));
      parameters = g_variant_new(bridge::kLongReplyFormat, static_cast<guint64>(transfer),
                                 static_cast<guint64>(size), bytes_variant(first.get()));
    }
    const char* name = reply->resolved ? bridge::kResolvedMessage : bridge::kRejectedMessage;
    webkit_user_message_send_reply(reply->message.get(), webkit_user_message_new(name, parameters));
    return G_SOURCE_REMOVE;
  }

  static gboolean release(gpointer message) {
    g_object_unref(message);
    return G_SOURCE_REMOVE;
  }

  GObjectPtr<WebKitUserMessage> message_;
  LongReplies& long_replies_;
};

std::string_view variant_bytes(GVariant* value) {
  gsize size = 0;
  const char* data = static_cast<const char*>(g_variant_get_fixed_array(value, &size, 1));
  return std::string_view(data ? data : "", size);
}

std::optional<std::filesystem::path> own_executable_dir() {
  GFreePtr<> target(g_file_read_link("/proc/self/exe", nullptr));
  if (!target) return std::nullopt;
  return std::filesystem::path(target.get()).parent_path();
}

std::string gerror_text(GError* error, const char* fallback) {
  GErrorPtr owned(error);
  return owned ? owned->message : fallback;
}

// Hands an address to the system's default handler; one holding a NUL byte is refused, never cut.
std::expected<void, std::string> launch_default_for_uri(std::string_view uri) {
  // GLib takes the address as a C string: one holding a NUL would reach the handler cut short.
  if (uri.find('\0') != std::string_view::npos)
    return std::unexpected(std::string("the address holds a NUL byte and cannot be handed on whole"));
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(std::string(uri).c_str(), nullptr, &error))
    return std::unexpected(gerror_text(error, "no default handler"));
  return {};
}

GFreePtr<> file_uri(const std::filesystem::path& path) {
  GObjectPtr<GFile> file(g_file_new_for_path(path.c_str()));
  return GFreePtr<>(g_file_get_uri(file.get()));
}

std::string waiting_hint(FrontEndWait why, const std::string& url, const std::string& error) {
  switch (why) {
    case FrontEndWait::held_by_other_user:
      return "Velmorant Agent: the front end's address " + url +
             " is held by another user's program; the window takes no page from it and shows the front end "
             "once only this user's or the administrator's programs listen there (retrying every second)";
    case FrontEndWait::holders_unknown:
      return "Velmorant Agent: cannot tell who holds the front end's address " + url + " (" + error +
             "); the window takes no page from it until it can (retrying every second)";
    case FrontEndWait::nothing_answers:
      break;
  }
  return "Velmorant Agent: the front end is expected at " + url +
         " and nothing answers there yet; the window shows it as soon as it does (retrying every second)";
}

std::string escaped(const std::string& text) {
  return GFreePtr<>(g_markup_escape_text(text.c_str(), -1)).get();
}

std::string waiting_page(FrontEndWait why, const std::string& url, const std::string& error) {
  std::string said;
  switch (why) {
    case FrontEndWait::held_by_other_user:
      said = "<p>The front end is expected at <code>" + escaped(url) +
             "</code>, but that address is held by another user's program. This window takes no page from "
             "another account's program; it loads the front end as soon as only your own programs listen "
             "there.</p>";
      break;
    case FrontEndWait::holders_unknown:
      said = "<p>The front end is expected at <code>" + escaped(url) +
             "</code>, but this window cannot tell who holds that address (" + escaped(error) +
             "), so it takes no page from there until it can.</p>";
      break;
    case FrontEndWait::nothing_answers:
      said = "<p>The front end is expected at <code>" + escaped(url) +
             "</code>. Nothing answers there yet; this window loads it as soon as it does.</p>"
             "<p>For a first try, serve a folder holding an <code>index.html</code> there, for instance with "
             "<code>python3 -m http.server 1420 --bind 127.0.0.1</code>.</p>";
      break;
  }
  return "<!doctype html><html><head><meta charset=\"utf-8\"><title>Velmorant Agent</title><style>"
         "body{font-family:sans-serif;background:#f4f8fa;color:#185c78;margin:3em}"
         "code{background:#e2edf2;padding:.1em .3em}</style></head><body>"
         "<h1>Waiting for the front end</h1>" +
         said + "</body></html>";
}

// Who holds the IPv4 address and port of the front end's URL.
std::expected<PortHolding, std::string> front_end_holding(const std::string& url) {
  GUriPtr uri(g_uri_parse(url.c_str(), G_URI_FLAGS_NONE, nullptr));
  const char* host = uri ? g_uri_get_host(uri.get()) : nullptr;
  GObjectPtr<GInetAddress> address(host ? g_inet_address_new_from_string(host) : nullptr);
  int port = uri ? g_uri_get_port(uri.get()) : -1;
  if (!address || g_inet_address_get_family(address.get()) != G_SOCKET_FAMILY_IPV4 || port <= 0 ||
      port > 0xFFFF)
    return std::unexpected("the front end's address " + url + " names no IPv4 address and port");
  Ipv4Address bytes{};
  std::copy_n(g_inet_address_to_bytes(address.get()), bytes.size(), bytes.begin());
  return ipv4_port_holding(bytes, static_cast<std::uint16_t>(port));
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

std::uint64_t LongReplies::begin(GBytesPtr reply) {
  std::uint64_t transfer = next_++;
  transfers_[transfer] = {std::move(reply), bridge::kPieceBytes};
  return transfer;
}

GBytesPtr LongReplies::next_piece(std::uint64_t transfer) {
  auto found = transfers_.find(transfer);
  if (found == transfers_.end()) return nullptr;
  Transfer& held = found->second;
  std::size_t size = g_bytes_get_size(held.bytes.get());
  std::size_t length = std::min(bridge::kPieceBytes, size - held.sent);
  GBytesPtr piece(g_bytes_new_from_bytes(held.bytes.get(), held.sent, length));
  held.sent += length;
  // The piece keeps what it needs of the reply alive until WebKit has sent it.
  if (held.sent >= size) transfers_.erase(found);
  return piece;
}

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
  if (judgement_idle_) g_source_remove(judgement_idle_);
}

ShellWindow* GtkShell::find_window(std::string_view label) {
  if (!main_window_ || label != config_.label) return nullptr;
  return main_window_.get();
}

std::expected<void, std::string> GtkShell::open_url(std::string_view url) {
  return launch_default_for_uri(url);
}

std::expected<void, std::string> GtkShell::reveal_item_in_dir(std::string_view path) {
  namespace fs = std::filesystem;
  std::error_code ignored;
  fs::path absolute = fs::absolute(std::string(path), ignored);
  // The file manager's own call selects the item; without one the folder opens.
  GObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
  if (bus) {
    GFreePtr<> item_uri = file_uri(absolute);
    const char* uris[] = {item_uri.get(), nullptr};
    GVariantPtr result(g_dbus_connection_call_sync(
        bus.get(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
        "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr,
        G_DBUS_CALL_FLAGS_NO_AUTO_START, 5000, nullptr, nullptr));
    if (result) return {};
  }
  GFreePtr<> folder_uri = file_uri(absolute.parent_path());
  return launch_default_for_uri(folder_uri.get());
}

std::optional<std::filesystem::path> GtkShell::roaming_app_data_dir() {
  const char* data_dir = g_get_user_data_dir();
  if (!data_dir || data_dir[0] == '\0') return std::nullopt;
  return std::filesystem::path(data_dir);
}

std::optional<BuiltinAnswer> GtkShell::run_window_builtin(WindowBuiltin which, const JsonValue& args,
                                                          std::string_view window_label) {
  if (!builtins_ || window_label != config_.label)
    return BuiltinAnswer(std::unexpected("window " + std::string(window_label) + " not found"));
  return builtins_->run(which, args);
}

void GtkShell::deliver_event(std::span<const std::uint32_t> listeners, const EmittedEvent& event) {
  if (builtins_) builtins_->deliver_event(listeners, event);
}

GObjectPtr<WebKitWebsiteDataManager> GtkShell::make_website_data_manager() {
  // What the web engine keeps is the user's alone, as the queue beside it is; without such a folder it
  // keeps nothing on disk.
  std::string why_not = "no per-user data folder";
  if (std::optional<std::filesystem::path> data_dir = roaming_app_data_dir()) {
    const std::filesystem::path folder = *data_dir / config_.app_identifier;
    const std::filesystem::path engine = folder / kWebEngineFolder;
    const std::filesystem::path data = engine / kWebsiteDataFolder, cache = engine / kWebCacheFolder;
    // Each folder on the way from the private folder is judged, so none of them is a link or another's.
    std::expected<void, std::string> made;
    for (const std::filesystem::path& each : {folder, engine, data, cache}) {
      if (made) made = ensure_private_folder(each);
    }
    if (made) {
      return GObjectPtr<WebKitWebsiteDataManager>(webkit_website_data_manager_new(
          "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr));
    }
    why_not = made.error();
  }
  std::fprintf(stderr, "Velmorant Agent: the window keeps no website data on disk (%s)\n", why_not.c_str());
  return GObjectPtr<WebKitWebsiteDataManager>(webkit_website_data_manager_new_ephemeral());
}

GObjectPtr<WebKitWebContext> GtkShell::make_web_context() {
  GObjectPtr<WebKitWebsiteDataManager> data_manager = make_website_data_manager();
  // The front end comes from the loopback address: a proxy, which the environment or the desktop may name
  // for everything, would answer in its place.
  webkit_website_data_manager_set_network_proxy_settings(data_manager.get(),
                                                         WEBKIT_NETWORK_PROXY_MODE_NO_PROXY, nullptr);
  GObjectPtr<WebKitWebContext> web_context(
      webkit_web_context_new_with_website_data_manager(data_manager.get()));
  load_web_extension(web_context.get());
  return web_context;
}

void GtkShell::load_web_extension(WebKitWebContext* web_context) {
  // The page's bridge is offered by a module of our own in the web process; without it no page can call.
  auto dir = own_executable_dir();
  std::error_code ignored;
  if (!dir || !std::filesystem::exists(*dir / kWebExtensionFolder / kWebExtensionModule, ignored)) {
    std::fprintf(stderr, "Velmorant Agent: the page bridge %s/%s is missing beside the executable\n",
                 kWebExtensionFolder, kWebExtensionModule);
  }
  std::string folder = dir ? (*dir / kWebExtensionFolder).string() : std::string(kWebExtensionFolder);
  webkit_web_context_set_web_extensions_directory(web_context, folder.c_str());
  webkit_web_context_set_web_extensions_initialization_user_data(
      web_context, g_variant_new_string(config_.local_origin.c_str()));
}

void GtkShell::open_window() {
  web_context_ = make_web_context();
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_.get(),
                                       "default-content-security-policy",
                                       config_.content_security_policy.c_str(), nullptr));
  WebKitSettings* settings = webkit_web_view_get_settings(view_);
  webkit_settings_set_enable_developer_extras(settings, TRUE);
  // A page taken back from the cache would come back without a document of its own.
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  webkit_settings_set_enable_page_cache(settings, FALSE);
  G_GNUC_END_IGNORE_DEPRECATIONS
  g_signal_connect(view_, "user-message-received", G_CALLBACK(on_user_message), this);
  g_signal_connect(view_, "load-failed", G_CALLBACK(on_load_failed), this);
  g_signal_connect(view_, "resource-load-started", G_CALLBACK(on_resource_load_started), this);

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
  if (g_strcmp0(name, bridge::kDocumentMessage) == 0 && parameters &&
      g_variant_is_of_type(parameters, G_VARIANT_TYPE(bridge::kDocumentType))) {
    const char* token = nullptr;
    const char* url = nullptr;
    g_variant_get(parameters, bridge::kDocumentReadFormat, &token, &url);
    shell->begin_document(token, url);
    return TRUE;
  }
  if (g_strcmp0(name, bridge::kCallMessage) == 0 && parameters &&
      g_variant_is_of_type(parameters, G_VARIANT_TYPE(bridge::kCallType))) {
    shell->deliver_page_call(message);
    return TRUE;
  }
  if (g_strcmp0(name, bridge::kPieceMessage) == 0 && parameters &&
      g_variant_is_of_type(parameters, G_VARIANT_TYPE(bridge::kPieceType))) {
    shell->send_piece(message);
    return TRUE;
  }
  return FALSE;
}

void GtkShell::begin_document(std::string token, std::string_view url) {
  // A page of the front end's address is judged as it commits, and so is each load it makes from there
  // afterwards: it is the application's own only while nobody but this user or the administrator can have
  // served it. Pages of other origins are refused anyway.
  std::optional<FrontEndWait> refused;
  if (url.starts_with(config_.local_origin + "/")) {
    stop_waiting();  // the waiting page is gone; a refused page brings it back
    refused = front_end_refusal();
  }
  admission_.begin(std::move(token), !refused);
  // What a page registered ends with it, and so do the answers it was still taking in.
  long_replies_.clear();
  handlers_.on_new_document(*this);
  if (refused) show_waiting_page(*refused);
}

void GtkShell::on_resource_load_started(WebKitWebView* /*view*/, WebKitWebResource* resource,
                                        WebKitURIRequest* /*request*/, gpointer self) {
  // Judged when its answer starts to arrive and again when the load ends; the address is the one that
  // answered, redirects followed.
  g_signal_connect(resource, "notify::response", G_CALLBACK(on_resource_response), self);
  g_signal_connect(resource, "finished", G_CALLBACK(on_resource_finished), self);
}

void GtkShell::on_resource_response(WebKitWebResource* resource, GParamSpec* /*property*/, gpointer self) {
  static_cast<GtkShell*>(self)->judge_load(resource);
}

void GtkShell::on_resource_finished(WebKitWebResource* resource, gpointer self) {
  static_cast<GtkShell*>(self)->judge_load(resource);
}

void GtkShell::judge_load(WebKitWebResource* resource) {
  if (!view_) return;
  // A load that got no answer brought nothing into the page.
  WebKitURIResponse* response = webkit_web_resource_get_response(resource);
  const char* uri = response ? webkit_uri_response_get_uri(response) : nullptr;
  if (!uri || !std::string_view(uri).starts_with(config_.local_origin + "/")) return;
  admission_.load_answered();
  if (!judgement_idle_) judgement_idle_ = g_idle_add(on_owed_judgement, this);
}

gboolean GtkShell::on_owed_judgement(gpointer self) {
  auto* shell = static_cast<GtkShell*>(self);
  shell->judgement_idle_ = 0;
  shell->settle_owed_judgement();
  return G_SOURCE_REMOVE;
}

void GtkShell::settle_owed_judgement() {
  if (!admission_.owes_judgement()) return;
  std::optional<FrontEndWait> refused = front_end_refusal();
  // Whatever a refused load brought may run in the page: none of the page's calls is answered from here on.
  admission_.judged(!refused);
  if (refused) show_waiting_page(*refused);
}

std::optional<FrontEndWait> GtkShell::front_end_refusal() {
  auto holding = front_end_holding(config_.url);
  if (!holding) {
    holders_error_ = holding.error();
    return FrontEndWait::holders_unknown;
  }
  if (*holding == PortHolding::other_user) return FrontEndWait::held_by_other_user;
  // Nobody listens any more: whoever served the page cannot be told.
  if (*holding == PortHolding::free) return FrontEndWait::nothing_answers;
  return std::nullopt;
}

void GtkShell::deliver_page_call(WebKitUserMessage* message) {
  settle_owed_judgement();  // code that came with a load is judged before any call it makes is answered
  GVariant* parameters = webkit_user_message_get_parameters(message);
  const char* token = nullptr;
  const char* url = nullptr;
  GVariant* name = nullptr;
  GVariant* args_text = nullptr;
  g_variant_get(parameters, bridge::kCallReadFormat, &token, &url, &name, &args_text);
  GVariantPtr owned_name(name);
  // The arguments are read where the message holds them, which the call keeps until it is done.
  std::shared_ptr<GVariant> owned_args(args_text, g_variant_unref);
  PageCaller caller{config_.label, url, admission_.admits(token)};
  handlers_.on_page_call(*this,
                         {std::string(variant_bytes(name)), HeldText(variant_bytes(args_text), owned_args),
                          std::move(caller), std::make_unique<WindowAnswerSink>(message, long_replies_)});
}

void GtkShell::send_piece(WebKitUserMessage* message) {
  guint64 transfer = 0;
  g_variant_get(webkit_user_message_get_parameters(message), bridge::kPieceFormat, &transfer);
  GBytesPtr piece = long_replies_.next_piece(transfer);
  if (!piece) piece.reset(g_bytes_new(nullptr, 0));
  webkit_user_message_send_reply(message,
                                 webkit_user_message_new(bridge::kPieceMessage, bytes_variant(piece.get())));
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
  shell->show_waiting_page(FrontEndWait::nothing_answers);
  return TRUE;
}

void GtkShell::show_waiting_page(FrontEndWait why) {
  if (!view_) return;
  unsigned hint = 1u << static_cast<unsigned>(why);
  if (!(hints_written_ & hint)) {
    std::fprintf(stderr, "%s\n", waiting_hint(why, config_.url, holders_error_).c_str());
    std::fflush(stderr);
    hints_written_ |= hint;
  }
  // A page of the agent's own, not of the front end's origin: it gets no bridge. Each retry that finds
  // the same reason leaves it as it is.
  if (waiting_ != why)
    webkit_web_view_load_html(view_, waiting_page(why, config_.url, holders_error_).c_str(), "about:blank");
  waiting_ = why;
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
  // Nothing is loaded from the address while someone else holds it; the page that loads is judged again.
  if (std::optional<FrontEndWait> refused = front_end_refusal()) {
    show_waiting_page(*refused);
    return;
  }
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
  waiting_.reset();
  if (probe_) {
    g_cancellable_cancel(probe_.get());
    probe_.reset();
  }
}

std::expected<void, std::string> run_desktop(const DesktopWindowConfig& config, DesktopHandlers& handlers) {
  if (!gtk_init_check(nullptr, nullptr)) return std::unexpected(no_display_text());
  GtkShell shell(config, handlers);
  shell.run_event_loop();
  return {};
}

}  // namespace velmorant
