/*
 * Holds the bodies of built-in commands that need no window, the listener registry and the state
 * kept for a page. Each body reads its arguments from the BuiltinCall and returns a BuiltinAnswer:
 * a value, or an error text made by fail. Event listeners, application listeners and images all
 * take their ids from the one ResourceIds in BuiltinState. end_page clears the listeners and
 * images but leaves that counter and path_context as they are.
 */
#include "shell/core_builtins.hpp"

#include <filesystem>
#include <system_error>

#include "shell/app_config.hpp"
#include "shell/command_args.hpp"
#include "shell/command_grants.hpp"
#include "support/json_write.hpp"
#include "support/text.hpp"

namespace velmorant {
namespace {

// Wraps the text as the error side, so a body can return its error in one step.
std::unexpected<std::string> fail(std::string text) {
  return std::unexpected(std::move(text));
}

// An "event" argument that is missing or not a string fails before any id is taken. On success the
// reply is the new id.
BuiltinAnswer add_listener(ListenerRegistry& registry, const JsonValue& args) {
  auto event = string_arg(args, "event");
  if (!event) return fail(event.error());
  return registry.add(std::move(*event));
}

// Erasing a pair that is not registered does nothing, and the call still answers null.
BuiltinAnswer remove_listener(ListenerRegistry& registry, const JsonValue& args) {
  auto event = string_arg(args, "event");
  if (!event) return fail(event.error());
  auto id = integer_arg(args, "id");
  if (!id) return fail(id.error());
  registry.remove(*event, static_cast<std::uint32_t>(*id));
  return nullptr;
}

// Delivery into the page is the shell's: a shell without a page has nobody to hand the event to. The texts
// are made here once, whatever the number of listeners: a payload of megabytes to a few hundred listeners
// would otherwise be copied for each of them. JSON text keeps every key as sent, "__proto__" among them.
void emit(BuiltinCall& call, const std::string& event) {
  // With no listeners, no text is built and nothing is delivered.
  std::vector<std::uint32_t> listeners = call.state.events.of(event);
  if (listeners.empty()) return;
  // A call that sends no "payload" key delivers the text null.
  auto payload = call.args.find("payload");
  EmittedEvent emitted{
      to_valid_utf8(to_compact_text(JsonValue(event))),
      payload == call.args.end() ? std::string("null") : to_valid_utf8(to_compact_text(*payload))};
  call.shell.deliver_event(listeners, emitted);
}

}  // namespace

std::uint32_t ListenerRegistry::add(std::string event) {
  // Each entry is keyed by the pair of event name and id, so one event may hold many ids.
  std::uint32_t id = ids_.take();
  listeners_.insert({std::move(event), id});
  return id;
}

void ListenerRegistry::remove(const std::string& event, std::uint32_t id) {
  listeners_.erase({event, id});
}

std::vector<std::uint32_t> ListenerRegistry::of(const std::string& event) const {
  std::vector<std::uint32_t> ids;
  // Because ids are unsigned, the pair (event, 0) sorts at or before every entry of this event.
  // The loop stops at the first entry with another name.
  for (auto it = listeners_.lower_bound({event, 0}); it != listeners_.end() && it->first == event; ++it)
    ids.push_back(it->second);
  return ids;
}

// path_context is a function, so the user's folders are looked up again on each path command.
BuiltinState::BuiltinState()
    : path_context([] {
        return PathContext{desktop_user_directories(), std::string(kAppIdentifier)};
      }) {}

// The ids are not reset, so ids given to a later page do not repeat earlier ones.
void BuiltinState::end_page() {
  events.clear();
  app_listeners.clear();
  images.clear();
}

BuiltinAnswer application_version(BuiltinCall& /*call*/) {
  return std::string(kAppVersion);
}

BuiltinAnswer application_name(BuiltinCall& /*call*/) {
  return std::string(kProductName);
}

BuiltinAnswer application_identifier(BuiltinCall& /*call*/) {
  return std::string(kAppIdentifier);
}

// Not started from an installed bundle.
BuiltinAnswer application_bundle_type(BuiltinCall& /*call*/) {
  return nullptr;
}

BuiltinAnswer application_shell_version(BuiltinCall& /*call*/) {
  return std::string(kShellVersion);
}

BuiltinAnswer application_supports_multiple_windows(BuiltinCall& /*call*/) {
  return false;
}

BuiltinAnswer application_register_listener(BuiltinCall& call) {
  return add_listener(call.state.app_listeners, call.args);
}

BuiltinAnswer application_remove_listener(BuiltinCall& call) {
  return remove_listener(call.state.app_listeners, call.args);
}

BuiltinAnswer event_emit(BuiltinCall& call) {
  auto event = string_arg(call.args, "event");
  if (!event) return fail(event.error());
  emit(call, *event);
  return nullptr;
}

BuiltinAnswer event_emit_to(BuiltinCall& call) {
  auto event = string_arg(call.args, "event");
  if (!event) return fail(event.error());
  auto target = string_arg(call.args, "target");
  if (!target) return fail(target.error());
  // Only the main window's label delivers. Any other target answers null and nothing is sent.
  if (*target == kMainWindowLabel) emit(call, *event);
  return nullptr;
}

BuiltinAnswer event_listen(BuiltinCall& call) {
  return add_listener(call.state.events, call.args);
}

BuiltinAnswer event_unlisten(BuiltinCall& call) {
  return remove_listener(call.state.events, call.args);
}

BuiltinAnswer image_new(BuiltinCall& call) {
  return call.state.images.make(call.args);
}

BuiltinAnswer image_from_bytes(BuiltinCall& call) {
  return call.state.images.from_bytes(call.args);
}

BuiltinAnswer image_from_path(BuiltinCall& call) {
  return call.state.images.from_path(call.args);
}

BuiltinAnswer image_rgba(BuiltinCall& call) {
  return call.state.images.rgba(call.args);
}

BuiltinAnswer image_size(BuiltinCall& call) {
  return call.state.images.size(call.args);
}

BuiltinAnswer resources_close(BuiltinCall& call) {
  return call.state.images.close(call.args);
}

BuiltinAnswer opener_open_url(BuiltinCall& call) {
  auto url = read_argument<std::string>(call.args, "url", "opener:open_url");
  if (!url) return fail(url.error());
  auto scoped = opener_scoped_url(*url);
  // The error quotes the text as the page sent it, not its parsed form.
  if (!scoped) return fail("URL " + *url + " is outside the opener's scope");
  // The browser gets the URL that was checked.
  auto opened = call.shell.open_url(*scoped);
  if (!opened) return fail(opened.error());
  return nullptr;
}

BuiltinAnswer opener_reveal_item_in_dir(BuiltinCall& call) {
  auto path = file_path_arg(call.args, "path");
  if (!path) return fail(path.error());
  std::error_code ignored;
  // The error_code overload does not throw: a path that cannot be checked is reported as not
  // existing.
  if (!std::filesystem::exists(*path, ignored)) return fail("path " + *path + " does not exist");
  auto revealed = call.shell.reveal_item_in_dir(*path);
  if (!revealed) return fail(revealed.error());
  return nullptr;
}

}  // namespace velmorant
