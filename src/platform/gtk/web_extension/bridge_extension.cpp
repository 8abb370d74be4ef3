// Runs inside WebKit's web process. Only the window's top-level document, when it is the application's own
// content, gets a bridge that reaches the agent; every other document gets one that refuses every call.
// Each call carries the document that made it, so the agent judges the sender, never the view's address.
#include <webkit2/webkit-web-extension.h>

#include <memory>
#include <string>
#include <string_view>

#include "../../gobject_ptr.hpp"
#include "../bridge_messages.hpp"
#include "velmorant_bridge_js.hpp"

namespace {

namespace bridge = velmorant::bridge;
using velmorant::GBytesPtr;
using velmorant::GFreePtr;
using velmorant::GObjectPtr;
using velmorant::GVariantPtr;

struct ExtensionState {
  WebKitWebExtension* extension;
  std::string local_origin;  // the application's own content: pages of this origin
};

// What one document's bridge knows of its document; fixed when the document's window object is made.
struct DocumentBridge {
  WebKitWebExtension* extension;
  guint64 page_id;
  std::string token;
  std::string url;
};

// A call waiting for its answer, and the page it was sent from (to ask for a long answer's pieces).
struct PendingCall {
  velmorant::GObjectPtr<JSCValue> settle;
  WebKitWebExtension* extension;
  guint64 page_id;
  // A long answer: its transfer, whether it resolves the call, its whole length and what came of it.
  guint64 transfer = 0;
  bool resolved = false;
  std::size_t length = 0;
  std::string received{};
};

bool is_local_content(std::string_view url, std::string_view origin) {
  return url.starts_with(origin) && url.size() > origin.size() && url[origin.size()] == '/';
}

GVariant* bytes_variant(GBytes* bytes) {
  return g_variant_new_from_bytes(G_VARIANT_TYPE_BYTESTRING, bytes, TRUE);
}

// Calls the page's `settle(resolved, text)` with the answer's JSON text.
void settle_call(JSCValue* settle, bool resolved, GBytes* text) {
  JSCContext* context = jsc_value_get_context(settle);
  GObjectPtr<JSCValue> value(jsc_value_new_string_from_bytes(context, text));
  GObjectPtr<JSCValue> ignored(jsc_value_function_call(settle, G_TYPE_BOOLEAN, resolved ? TRUE : FALSE,
                                                       JSC_TYPE_VALUE, value.get(), G_TYPE_NONE));
}

void reject_call(JSCValue* settle, std::string_view text) {
  GBytesPtr bytes(g_bytes_new(text.data(), text.size()));
  settle_call(settle, false, bytes.get());
}

// The bytes of an "ay" reply, or none.
GVariant* reply_bytes(WebKitUserMessage* reply) {
  GVariant* parameters = reply ? webkit_user_message_get_parameters(reply) : nullptr;
  if (!parameters || !g_variant_is_of_type(parameters, G_VARIANT_TYPE(bridge::kReplyType))) return nullptr;
  return parameters;
}

void append_bytes(std::string& to, GVariant* bytes) {
  gsize size = 0;
  const char* data = static_cast<const char*>(g_variant_get_fixed_array(bytes, &size, 1));
  if (data) to.append(data, size);
}

void request_piece(std::unique_ptr<PendingCall> pending);

void on_piece(GObject* source, GAsyncResult* result, gpointer raw) {
  std::unique_ptr<PendingCall> pending(static_cast<PendingCall*>(raw));
  GObjectPtr<WebKitUserMessage> reply(
      webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(source), result, nullptr));
  GVariant* piece = reply_bytes(reply.get());
  if (!piece || g_variant_n_children(piece) == 0) {
    reject_call(pending->settle.get(), "\"the agent did not answer the call\"");
    return;
  }
  append_bytes(pending->received, piece);
  if (pending->received.size() < pending->length) {
    request_piece(std::move(pending));
    return;
  }
  // The pieces joined are the answer; its text is handed over without another copy.
  auto* text = new std::string(std::move(pending->received));
  GBytesPtr bytes(g_bytes_new_with_free_func(
      text->data(), text->size(), [](gpointer held) { delete static_cast<std::string*>(held); }, text));
  settle_call(pending->settle.get(), pending->resolved, bytes.get());
}

void request_piece(std::unique_ptr<PendingCall> pending) {
  WebKitWebPage* page = webkit_web_extension_get_page(pending->extension, pending->page_id);
  if (!page) {
    reject_call(pending->settle.get(), "\"the page is gone\"");
    return;
  }
  GVariant* parameters = g_variant_new(bridge::kPieceFormat, pending->transfer);
  webkit_web_page_send_message_to_view(page, webkit_user_message_new(bridge::kPieceMessage, parameters),
                                       nullptr, on_piece, pending.release());
}

void on_reply(GObject* source, GAsyncResult* result, gpointer raw) {
  std::unique_ptr<PendingCall> pending(static_cast<PendingCall*>(raw));
  GObjectPtr<WebKitUserMessage> reply(
      webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(source), result, nullptr));
  const char* name = reply ? webkit_user_message_get_name(reply.get()) : nullptr;
  GVariant* parameters = reply ? webkit_user_message_get_parameters(reply.get()) : nullptr;
  bool resolved = g_strcmp0(name, bridge::kResolvedMessage) == 0;
  bool answered = parameters && (resolved || g_strcmp0(name, bridge::kRejectedMessage) == 0);
  if (answered && g_variant_is_of_type(parameters, G_VARIANT_TYPE(bridge::kReplyType))) {
    // The reply's bytes as they came, without a copy of them.
    GBytesPtr text(g_variant_get_data_as_bytes(parameters));
    settle_call(pending->settle.get(), resolved, text.get());
  } else if (answered && g_variant_is_of_type(parameters, G_VARIANT_TYPE(bridge::kLongReplyType))) {
    guint64 length = 0;
    GVariant* first = nullptr;
    g_variant_get(parameters, bridge::kLongReplyReadFormat, &pending->transfer, &length, &first);
    GVariantPtr owned_first(first);
    pending->resolved = resolved;
    pending->length = length;
    pending->received.reserve(length);
    append_bytes(pending->received, first);
    request_piece(std::move(pending));
  } else {
    reject_call(pending->settle.get(), "\"the agent did not answer the call\"");
  }
}

// The page's `post(name, argsText, settle)`: name and arguments go byte for byte, with the document's tag.
void post_call(JSCValue* name, JSCValue* args, JSCValue* settle, gpointer raw) {
  auto* document = static_cast<DocumentBridge*>(raw);
  if (!jsc_value_is_function(settle)) return;
  WebKitWebPage* page = webkit_web_extension_get_page(document->extension, document->page_id);
  if (!page) {
    reject_call(settle, "\"the page is gone\"");
    return;
  }
  GBytesPtr name_bytes(jsc_value_to_string_as_bytes(name));
  GBytesPtr args_bytes(jsc_value_to_string_as_bytes(args));
  GVariant* parameters = g_variant_new(bridge::kCallFormat, document->token.c_str(), document->url.c_str(),
                                       bytes_variant(name_bytes.get()), bytes_variant(args_bytes.get()));
  auto* pending = new PendingCall{GObjectPtr<JSCValue>(JSC_VALUE(g_object_ref(settle))), document->extension,
                                  document->page_id};
  webkit_web_page_send_message_to_view(page, webkit_user_message_new(bridge::kCallMessage, parameters),
                                       nullptr, on_reply, pending);
}

void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame,
                              gpointer raw) {
  auto* state = static_cast<ExtensionState*>(raw);
  const char* uri = webkit_frame_get_uri(frame);
  std::string url = uri && g_utf8_validate(uri, -1, nullptr) ? uri : "";
  bool main_frame = webkit_frame_is_main_frame(frame);
  GFreePtr<> token(g_uuid_string_random());
  if (main_frame) {
    // The agent learns that the window now shows this document; calls of earlier ones are stale from here on.
    webkit_web_page_send_message_to_view(
        page,
        webkit_user_message_new(bridge::kDocumentMessage,
                                g_variant_new(bridge::kDocumentFormat, token.get(), url.c_str())),
        nullptr, nullptr, nullptr);
  }

  GObjectPtr<JSCContext> context(webkit_frame_get_js_context_for_script_world(frame, world));
  GObjectPtr<JSCValue> install(jsc_context_evaluate(context.get(), velmorant_bridge_js, -1));
  GObjectPtr<JSCValue> post;
  if (main_frame && is_local_content(url, state->local_origin)) {
    auto* document = new DocumentBridge{state->extension, webkit_web_page_get_id(page), token.get(), url};
    post.reset(jsc_value_new_function(
        context.get(), nullptr, G_CALLBACK(post_call), document,
        [](gpointer data) { delete static_cast<DocumentBridge*>(data); }, G_TYPE_NONE, 3, JSC_TYPE_VALUE,
        JSC_TYPE_VALUE, JSC_TYPE_VALUE));
  } else {
    post.reset(jsc_value_new_null(context.get()));
  }
  if (install && jsc_value_is_function(install.get())) {
    GObjectPtr<JSCValue> ignored(
        jsc_value_function_call(install.get(), JSC_TYPE_VALUE, post.get(), G_TYPE_NONE));
  }
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(WebKitWebExtension* extension,
                                                                               const GVariant* user_data) {
  auto* data = const_cast<GVariant*>(user_data);
  if (!data || !g_variant_is_of_type(data, G_VARIANT_TYPE_STRING)) return;
  // Lives as long as the web process.
  auto* state = new ExtensionState{extension, g_variant_get_string(data, nullptr)};
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                   G_CALLBACK(on_window_object_cleared), state);
}
