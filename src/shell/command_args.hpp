#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "shell/command_call.hpp"
#include "support/json_record.hpp"

namespace velmorant {

// "invalid args `{key}` for command `{command}`: {message}" as a JSON string.
CallAnswer invalid_args(std::string_view key, std::string_view command, std::string_view message);

// Arguments that could not be read at all: "invalid args for command `{command}`: {message}" as a JSON
// string, for a command that names no argument of its own.
CallAnswer unreadable_args(std::string_view command, std::string_view message);

// Takes the page argument `key` and reads it as T; a missing key or a value of the wrong shape rejects
// the call with the shell's argument error.
template <class T>
std::expected<T, CallAnswer> take_argument(const JsonValue& args, std::string_view key,
                                           std::string_view command) {
  auto it = args.is_object() ? args.find(std::string(key)) : args.end();
  if (!args.is_object() || it == args.end()) {
    return std::unexpected(invalid_args(
        key, command, "command " + std::string(command) + " missing required key " + std::string(key)));
  }
  auto value = read_json<T>(*it);
  if (!value) return std::unexpected(invalid_args(key, command, value.error()));
  return std::move(*value);
}

template <class T>
std::expected<T, CallAnswer> take_request(const JsonValue& args, std::string_view command) {
  return take_argument<T>(args, "request", command);
}

// A success reply: the record written straight to compact text, keys in declared order.
template <class T>
CallAnswer reply_with(const T& reply) {
  return CallAnswer::resolve(to_json_text(reply));
}

CallAnswer reply_null();

// A string rejection value (the shell's own texts, the external URL error).
CallAnswer reject_with_text(std::string_view text);

// An error record, turned into a value tree so every object reaches the page with sorted keys; should that
// fail, the record's compact text goes as a JSON string instead.
template <class E>
CallAnswer reject_with(const E& error) {
  std::string text = to_json_text(error);
  auto value = parse_json(text);
  if (!value) return reject_with_text(text);
  return CallAnswer::reject(to_compact_text(*value));
}

}  // namespace velmorant
