#include "support/text.hpp"

#include <simdjson.h>

#include <cstdint>
#include <optional>

namespace velmorant {
namespace {

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// Length of the well-formed UTF-8 sequence at the start of text, 0 if ill-formed; decoded into *out.
std::size_t decode_one(std::string_view text, char32_t* out) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char lead = byte(0);
  if (lead < 0x80) {
    *out = lead;
    return 1;
  }
  std::size_t length;
  char32_t value;
  unsigned char low = 0x80, high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    value = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    value = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  for (std::size_t i = 1; i < length; ++i) {
    if (i >= text.size()) return 0;
    unsigned char next = byte(i);
    if (next < low || next > high) return 0;
    low = 0x80;
    high = 0xBF;
    value = (value << 6) | (next & 0x3F);
  }
  *out = value;
  return length;
}

// Length of the maximal ill-formed prefix to replace by one U+FFFD.
std::size_t ill_formed_length(std::string_view text) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char lead = byte(0);
  std::size_t length;
  unsigned char low = 0x80, high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 1;
  }
  std::size_t i = 1;
  for (; i < length && i < text.size(); ++i) {
    if (byte(i) < low || byte(i) > high) break;
    low = 0x80;
    high = 0xBF;
  }
  return i;
}

}  // namespace

std::string_view trim_unicode_whitespace(std::string_view text) {
  // Most texts start and end in a printable ASCII character: nothing to trim, nothing to decode.
  auto plain_ascii = [](char c) {
    return static_cast<unsigned char>(c) > 0x20 && static_cast<unsigned char>(c) < 0x80;
  };
  if (!text.empty() && plain_ascii(text.front()) && plain_ascii(text.back())) return text;
  // Leading: decode forward.
  while (!text.empty()) {
    char32_t c;
    std::size_t length = decode_one(text, &c);
    if (length == 0 || !is_white_space(c)) break;
    text.remove_prefix(length);
  }
  // Trailing: step back over continuation bytes to the start of the last character.
  while (!text.empty()) {
    std::size_t start = text.size() - 1;
    while (start > 0 && text.size() - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
      --start;
    char32_t c;
    std::size_t length = decode_one(text.substr(start), &c);
    if (length != text.size() - start || !is_white_space(c)) break;
    text.remove_suffix(length);
  }
  return text;
}

bool is_blank(std::string_view text) {
  return trim_unicode_whitespace(text).empty();
}

std::string ascii_lowercase(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// A whole $metadata body or reply is checked at a time: simdjson does it with the processor's widest
// vector instructions, tens of bytes per step.
bool is_valid_utf8(std::string_view text) {
  return simdjson::validate_utf8(text.data(), text.size());
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  while (!bytes.empty()) {
    char32_t c;
    std::size_t length = decode_one(bytes, &c);
    if (length == 0) {
      out += "\xEF\xBF\xBD";
      bytes.remove_prefix(ill_formed_length(bytes));
      continue;
    }
    out.append(bytes.substr(0, length));
    bytes.remove_prefix(length);
  }
  return out;
}

std::string to_valid_utf8(std::string text) {
  if (is_valid_utf8(text)) return text;
  return utf8_lossy(text);
}

}  // namespace velmorant
