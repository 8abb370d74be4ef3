#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "support/json_value.hpp"

namespace velmorant {

// What a built-in command answers: its reply as a JSON value, or the page's plain-text rejection.
using BuiltinAnswer = std::expected<JsonValue, std::string>;

// The built-in commands' arguments, taken by key out of the call's object; the rejection names the key.
std::expected<std::string, std::string> string_arg(const JsonValue& args, const char* key);
std::expected<std::int64_t, std::string> integer_arg(const JsonValue& args, const char* key);
std::expected<std::vector<std::uint8_t>, std::string> bytes_arg(const JsonValue& args, const char* key);
std::expected<std::vector<std::string>, std::string> strings_arg(const JsonValue& args, const char* key);
// A text that names a file: the file system takes it as a C string, so one holding a NUL is refused rather
// than read as the name before the NUL.
std::expected<std::string, std::string> file_path_arg(const JsonValue& args, const char* key);

}  // namespace velmorant
