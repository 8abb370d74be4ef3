#include "platform/shell.hpp"

namespace velmorant {

std::string BuiltinName::full_name() const {
  return std::string(group) + ":" + std::string(command);
}

std::expected<std::string, std::string> Shell::run_builtin(BuiltinName name, const JsonValue& /*args*/,
                                                           std::string_view /*window_label*/) {
  return std::unexpected(name.full_name() + " is not supported by this shell");
}

}  // namespace velmorant
