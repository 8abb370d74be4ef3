#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/builtin_arguments.hpp"
#include "platform/image_store.hpp"
#include "platform/path_commands.hpp"
#include "platform/resource_ids.hpp"
#include "platform/shell.hpp"

namespace velmorant {

// Listeners the page registered, by event name and id.
class ListenerRegistry {
 public:
  explicit ListenerRegistry(ResourceIds& ids) : ids_(ids) {}

  std::uint32_t add(std::string event);
  void remove(const std::string& event, std::uint32_t id);
  // The listeners of this event, oldest first.
  std::vector<std::uint32_t> of(const std::string& event) const;
  void clear() { listeners_.clear(); }

 private:
  ResourceIds& ids_;
  std::set<std::pair<std::string, std::uint32_t>> listeners_;
};

// What the built-in commands keep for the page between calls: its event and application listeners and its
// images, all numbered from one counter, and where the path commands find the user's folders.
struct BuiltinState {
  ResourceIds ids;
  ListenerRegistry events{ids};
  ListenerRegistry app_listeners{ids};
  ImageStore images{ids};
  std::function<PathContext()> path_context;

  BuiltinState();
  // The window shows another document: the listeners and images of the page before it end with it.
  void end_page();
};

// One call of a built-in command as its body sees it.
struct BuiltinCall {
  const JsonValue& args;
  Shell& shell;
  BuiltinState& state;
};

using BuiltinBody = BuiltinAnswer (*)(BuiltinCall& call);

// The bodies of the built-in commands that need no window: the core runs them for every shell. The
// catalogue of built-in commands names them.
BuiltinAnswer application_version(BuiltinCall& call);
BuiltinAnswer application_name(BuiltinCall& call);
BuiltinAnswer application_identifier(BuiltinCall& call);
BuiltinAnswer application_bundle_type(BuiltinCall& call);
BuiltinAnswer application_shell_version(BuiltinCall& call);
BuiltinAnswer application_supports_multiple_windows(BuiltinCall& call);
BuiltinAnswer application_register_listener(BuiltinCall& call);
BuiltinAnswer application_remove_listener(BuiltinCall& call);

BuiltinAnswer event_emit(BuiltinCall& call);
BuiltinAnswer event_emit_to(BuiltinCall& call);
BuiltinAnswer event_listen(BuiltinCall& call);
BuiltinAnswer event_unlisten(BuiltinCall& call);

BuiltinAnswer image_new(BuiltinCall& call);
BuiltinAnswer image_from_bytes(BuiltinCall& call);
BuiltinAnswer image_from_path(BuiltinCall& call);
BuiltinAnswer image_rgba(BuiltinCall& call);
BuiltinAnswer image_size(BuiltinCall& call);
BuiltinAnswer resources_close(BuiltinCall& call);

// The opener: "open_url" hands on only what the opener's URL scope admits, as it was checked.
BuiltinAnswer opener_open_url(BuiltinCall& call);
BuiltinAnswer opener_reveal_item_in_dir(BuiltinCall& call);

// A path command on the user's folders as the state finds them.
template <BuiltinAnswer (*body)(const JsonValue& args, const PathContext& context)>
BuiltinAnswer on_path(BuiltinCall& call) {
  return body(call.args, call.state.path_context());
}

}  // namespace velmorant
