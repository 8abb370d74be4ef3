#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "support/int128.hpp"
#include "support/json_value.hpp"

namespace velmorant {

// The compact JSON writer: no white space, only the escapes that the replies and hashed texts use. Every
// reply, hashed text and stored body is written through it, so hashes always match the bytes sent.
class JsonWriter {
 public:
  explicit JsonWriter(std::string& out) : out_(out) {}

  void null();
  void boolean(bool value);
  void unsigned_integer(std::uint64_t value);
  void signed_integer(std::int64_t value);
  void unsigned_128(u128 value);
  void floating(double value);
  void string(std::string_view text);
  void value(const JsonValue& value);
  // A value whose compact text this writer's rules already wrote elsewhere, appended as it is.
  void written_value(std::string_view compact_text);

  void begin_object();
  void key(std::string_view name);
  void end_object();
  void begin_array();
  void end_array();

 private:
  bool take_comma();

  std::string& out_;
  std::size_t depth_ = 0;     // open containers
  bool needs_comma_ = false;  // the current container already holds a member
};

// The compact text of a value tree (object members in byte order, as the tree holds them).
std::string to_compact_text(const JsonValue& value);

// A double as the compact writer writes it: shortest digits, plain for exponents -5..15, else 1e+16 form.
std::string format_json_float(double value);

// A double in plain decimal notation whatever its exponent, ".0" for integral values: the form that
// reading messages use.
std::string format_plain_float(double value);

// Appends the quoted, escaped form of a text.
void append_json_string(std::string& out, std::string_view text);

// Whether nothing in a text needs an escape, so that its JSON string is the text between two quotes.
bool json_string_is_plain(std::string_view text);

}  // namespace velmorant
