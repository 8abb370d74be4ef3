#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "shell/command_call.hpp"
#include "support/json_record.hpp"

namespace velmorant {

// The shell's rejections of a call, each as a JSON string: "Command {name} not found" for a name no command
// has, "Command {name} not allowed by ACL" for a caller that may not call it, and "{name} is not supported
// by this shell" for a granted built-in that this shell has no means to run.
CallAnswer command_not_found(std::string_view name);
CallAnswer command_not_allowed(std::string_view name);
CallAnswer command_not_supported(std::string_view name);

// "invalid args `{key}` for command `{command}`: {message}".
std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view message);

// The same as a JSON string.
CallAnswer invalid_args(std::string_view key, std::string_view command, std::string_view message);

// Arguments that could not be read at all: "invalid args for command `{command}`: {message}" as a JSON
// string, for a command that names no argument of its own.
CallAnswer unreadable_args(std::string_view command, std::string_view message);

// "command {command} missing required key {key}".
std::string missing_key_text(std::string_view command, std::string_view key);

// Takes the page argument `key` and reads it as T; a missing key or a value of the wrong shape gives the
// text of the shell's argument error.
template <class T>
std::expected<T, std::string> read_argument(const JsonValue& args, std::string_view key,
                                            std::string_view command) {
  auto it = args.is_object() ? args.find(std::string(key)) : args.end();
  if (!args.is_object() || it == args.end())
    return std::unexpected(invalid_args_text(key, command, missing_key_text(command, key)));
  auto value = read_json<T>(*it);
  if (!value) return std::unexpected(invalid_args_text(key, command, value.error()));
  return std::move(*value);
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
