#include "shell/command_args.hpp"

namespace velmorant {

CallAnswer reject_with_text(std::string_view text) {
  std::string json;
  append_json_string(json, text);
  return CallAnswer::reject(std::move(json));
}

CallAnswer invalid_args(std::string_view key, std::string_view command, std::string_view message) {
  return reject_with_text("invalid args `" + std::string(key) + "` for command `" + std::string(command) +
                          "`: " + std::string(message));
}

CallAnswer unreadable_args(std::string_view command, std::string_view message) {
  return reject_with_text("invalid args for command `" + std::string(command) + "`: " + std::string(message));
}

CallAnswer reply_null() {
  return CallAnswer::resolve("null");
}

}  // namespace velmorant
