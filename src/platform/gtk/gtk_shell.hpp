#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/desktop_app.hpp"
#include "platform/gobject_ptr.hpp"
#include "platform/gtk/document_admission.hpp"
#include "platform/gtk/gtk_builtins.hpp"

namespace velmorant {

class GtkShellWindow final : public ShellWindow {
 public:
  explicit GtkShellWindow(GtkWindow* window) : window_(window) {}
  std::expected<void, std::string> show() override;
  std::expected<void, std::string> set_focus() override;
  void forget() { window_ = nullptr; }

 private:
  GtkWindow* window_;
};

// Why the window shows a page of its own instead of the front end.
enum class FrontEndWait {
  nothing_answers,     // nobody listens on the front end's address
  held_by_other_user,  // a program of another account can answer there
  holders_unknown,     // who can answer there cannot be told
};

// Answers longer than one piece, each held until the page's bridge has asked for its last piece.
class LongReplies {
 public:
  // Holds the reply, its first piece counted as sent; answers the transfer's number.
  std::uint64_t begin(GBytesPtr reply);
  // The next piece of this transfer, or none when there is no such transfer.
  GBytesPtr next_piece(std::uint64_t transfer);
  // The page that would ask for them is gone.
  void clear() { transfers_.clear(); }

 private:
  struct Transfer {
    GBytesPtr bytes;
    std::size_t sent = 0;
  };
  std::uint64_t next_ = 1;
  std::map<std::uint64_t, Transfer> transfers_;
};

// The desktop shell over GTK 3 and WebKitGTK: one window with one web view, the page's bridge, the opener.
class GtkShell final : public Shell {
 public:
  GtkShell(const DesktopWindowConfig& config, DesktopHandlers& handlers);
  ~GtkShell() override;

  ShellWindow* find_window(std::string_view label) override;
  std::expected<void, std::string> open_url(std::string_view url) override;
  std::expected<void, std::string> reveal_item_in_dir(std::string_view path) override;
  std::optional<std::filesystem::path> roaming_app_data_dir() override;
  std::optional<BuiltinAnswer> run_window_builtin(WindowBuiltin which, const JsonValue& args,
                                                  std::string_view window_label) override;
  void deliver_event(std::span<const std::uint32_t> listeners, const EmittedEvent& event) override;

  // Runs the event loop until the window closes; the window opens and `on_ready` runs once the loop is ready.
  void run_event_loop();

 private:
  void open_window();
  // The window's own web engine: its data in the agent's private folder, its bridge, no proxy.
  GObjectPtr<WebKitWebContext> make_web_context();
  GObjectPtr<WebKitWebsiteDataManager> make_website_data_manager();
  void load_web_extension(WebKitWebContext* web_context);
  static void on_resource_load_started(WebKitWebView* view, WebKitWebResource* resource,
                                       WebKitURIRequest* request, gpointer self);
  static void on_resource_response(WebKitWebResource* resource, GParamSpec* property, gpointer self);
  static void on_resource_finished(WebKitWebResource* resource, gpointer self);
  // A load of the front end's address that cannot be told to be this user's ends the document's calls.
  // Loads that answer while the loop is busy share one judgement (each reads the kernel's socket tables),
  // taken when the loop is idle or before the next call, whichever comes first.
  void judge_load(WebKitWebResource* resource);
  static gboolean on_owed_judgement(gpointer self);
  void settle_owed_judgement();
  static gboolean on_user_message(WebKitWebView* view, WebKitUserMessage* message, gpointer self);
  static gboolean on_load_failed(WebKitWebView* view, WebKitLoadEvent event, const char* failing_uri,
                                 GError* error, gpointer self);
  static void on_window_destroyed(GtkWidget* widget, gpointer self);
  void begin_document(std::string token, std::string_view url);
  void deliver_page_call(WebKitUserMessage* message);
  void send_piece(WebKitUserMessage* message);
  // Why what answers on the front end's address may not pass for the front end now; none when it may.
  std::optional<FrontEndWait> front_end_refusal();
  void show_waiting_page(FrontEndWait why);
  void probe_front_end();
  void stop_waiting();

  const DesktopWindowConfig& config_;
  DesktopHandlers& handlers_;
  GtkWindow* window_ = nullptr;
  GObjectPtr<WebKitWebContext> web_context_;
  WebKitWebView* view_ = nullptr;
  std::unique_ptr<GtkShellWindow> main_window_;
  std::unique_ptr<GtkBuiltins> builtins_;
  LongReplies long_replies_;
  // The document the window shows, as its web process named it, and whether its calls may reach the agent:
  // calls of any other document are stale, and so are those of a document that loaded anything from the
  // front end's address that another account's program may have served.
  DocumentAdmission admission_;
  guint judgement_idle_ = 0;
  // While no front end is shown: the retry timer, the probe in flight, what the waiting page says, why the
  // holders of the address cannot be told, and which hints were written (one bit per reason).
  guint retry_timer_ = 0;
  GObjectPtr<GCancellable> probe_;
  std::optional<FrontEndWait> waiting_;
  std::string holders_error_;
  unsigned hints_written_ = 0;
};

}  // namespace velmorant
