#pragma once

// Percent-encoding and -decoding as the URL parser and its users need them.

#include <string>
#include <string_view>

namespace velmorant::url_detail {

// The percent-encode sets of the URL Standard, each a superset of the one before it (but for the
// fragment set, which only shares the C0 control set).
enum class EncodeSet { c0_control, fragment, query, special_query, path, userinfo };

bool in_encode_set(unsigned char byte, EncodeSet set);

// Appends the bytes of text, each one in the set written as "%XX" (upper-case hexadecimal).
void append_percent_encoded(std::string& out, std::string_view text, EncodeSet set);

// Replaces every "%XX" with the byte it names; a "%" not followed by two hexadecimal digits stays.
std::string percent_decode(std::string_view text);

bool is_ascii_hex_digit(char c);
bool is_ascii_digit(char c);
bool is_ascii_alpha(char c);
char ascii_lower(char c);

}  // namespace velmorant::url_detail
