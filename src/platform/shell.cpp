/*
 * Default bodies for a shell without a page: window built-ins go unanswered and emitted events are
 * dropped.
 */
#include "platform/shell.hpp"

namespace velmorant {

std::optional<BuiltinAnswer> Shell::run_window_builtin(WindowBuiltin /*which*/, const JsonValue& /*args*/,
                                                       std::string_view /*window_label*/) {
  return std::nullopt;
}

void Shell::deliver_event(std::span<const std::uint32_t> /*listeners*/, const EmittedEvent& /*event*/) {}

}  // namespace velmorant
