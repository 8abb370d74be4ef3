/*
 * Builds the shell's rejection and reply answers. Every rejection goes through reject_with_text,
 * which writes the text as a JSON string literal and marks the answer rejected, so the page
 * receives a string value. The two functions ending in _text return plain text, so one message can
 * be nested in another before it becomes an answer.
 */
#include "shell/command_args.hpp"

namespace velmorant {

CallAnswer reject_with_text(std::string_view text) {
  std::string json;
  append_json_string(json, text);
  return CallAnswer::reject(std::move(json));
}

CallAnswer command_not_found(std::string_view name) {
  return reject_with_text("Command " + std::string(name) + " not found");
}

CallAnswer command_not_allowed(std::string_view name) {
  return reject_with_text("Command " + std::string(name) + " not allowed by ACL");
}

CallAnswer command_not_supported(std::string_view name) {
  return reject_with_text(std::string(name) + " is not supported by this shell");
}

// Example: key "request", command "scan_metadata" and the missing-key message give "invalid args
// `request` for command `scan_metadata`: command scan_metadata missing required key request".
std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view message) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) +
         "`: " + std::string(message);
}

CallAnswer invalid_args(std::string_view key, std::string_view command, std::string_view message) {
  return reject_with_text(invalid_args_text(key, command, message));
}

CallAnswer unreadable_args(std::string_view command, std::string_view message) {
  return reject_with_text("invalid args for command `" + std::string(command) + "`: " + std::string(message));
}

std::string missing_key_text(std::string_view command, std::string_view key) {
  return "command " + std::string(command) + " missing required key " + std::string(key);
}

// The reply is the JSON literal null, not a string.
CallAnswer reply_null() {
  return CallAnswer::resolve("null");
}

}  // namespace velmorant
