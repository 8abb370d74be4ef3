#include "platform/shell.hpp"

namespace velmorant {

std::expected<std::string, std::string> Shell::run_builtin(std::string_view full_name,
                                                           const JsonValue& /*args*/,
                                                           std::string_view /*window_label*/) {
  return std::unexpected(std::string(full_name) + " is not supported by this shell");
}

}  // namespace velmorant
