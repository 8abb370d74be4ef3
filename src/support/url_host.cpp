/*
 * Parses the host part of a URL into its serialised form, or into error text inside a
 * std::expected. parse_host chooses the path. A bracketed input is parsed as IPv6 and printed back
 * in compressed form. An opaque host is checked against the forbidden bytes and percent-encoded.
 * Any other host is percent-decoded, mapped to ASCII, checked against the forbidden domain bytes
 * and, when its last label looks numeric, parsed again as IPv4 and printed as four decimal
 * numbers. The IPv4 and IPv6 helpers hold no shared state and each returns a value or a failure.
 */
#include "support/url_host.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "support/idna.hpp"
#include "support/text.hpp"
#include "support/url_encoding.hpp"

namespace velmorant::url_detail {
namespace {

using HostResult = std::expected<std::string, std::string>;

// Bytes that no host may contain, opaque or not; parse_opaque_host refuses on exactly these.
bool is_forbidden_host_byte(unsigned char c) {
  switch (c) {
    case 0x00:
    case 0x09:
    case 0x0A:
    case 0x0D:
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|':
      return true;
    default:
      return false;
  }
}

// Domains also refuse every C0 control, '%' and DEL. The check runs after percent-decoding, so a
// '%' seen here is one that percent_decode left in place, as in "a%zz".
bool is_forbidden_domain_byte(unsigned char c) {
  return is_forbidden_host_byte(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

// ---- IPv6 ----

int hex_digit_value(char c) {
  // Returns -1 for anything that is not a hexadecimal digit, and callers test for a negative
  // result.
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Takes the text between the brackets. It reads up to eight 16-bit pieces separated by ':', at
// most one "::", and an optional dotted IPv4 tail that fills the last two pieces. Any error gives
// nullopt.
std::optional<std::array<std::uint16_t, 8>> parse_ipv6(std::string_view input) {
  std::array<std::uint16_t, 8> address{};
  std::size_t piece_index = 0;
  std::optional<std::size_t> compress;
  std::size_t pointer = 0;
  // -1 marks the end of input; bytes are widened as unsigned, so no real byte can equal it.
  auto at = [&](std::size_t i) -> int {
    return i < input.size() ? static_cast<unsigned char>(input[i]) : -1;
  };

  // A leading ':' must start "::". Compression is then recorded at piece 1, and the pieces that
  // follow are moved to the end afterwards.
  if (at(pointer) == ':') {
    if (at(pointer + 1) != ':') return std::nullopt;
    pointer += 2;
    ++piece_index;
    compress = piece_index;
  }
  while (at(pointer) != -1) {
    // A ninth piece is refused.
    if (piece_index == 8) return std::nullopt;
    // This ':' is the second of a "::" in the middle, since the first was consumed after the
    // previous piece. A second compression is refused.
    if (at(pointer) == ':') {
      if (compress) return std::nullopt;
      ++pointer;
      ++piece_index;
      compress = piece_index;
      continue;
    }
    unsigned value = 0;
    std::size_t length = 0;
    // At most four digits are read. A fifth digit is left in place, reaches the branch at the end
    // of this chain and fails.
    while (length < 4 && at(pointer) != -1 && hex_digit_value(static_cast<char>(at(pointer))) >= 0) {
      value = value * 0x10 + static_cast<unsigned>(hex_digit_value(static_cast<char>(at(pointer))));
      ++pointer;
      ++length;
    }
    // A '.' means the digits just read began an IPv4 number, so the pointer rewinds over them. Two
    // pieces of room are still needed.
    if (at(pointer) == '.') {
      if (length == 0) return std::nullopt;
      pointer -= length;
      if (piece_index > 6) return std::nullopt;
      std::size_t numbers_seen = 0;
      while (at(pointer) != -1) {
        std::optional<unsigned> ipv4_piece;
        if (numbers_seen > 0) {
          // Numbers after the first need a '.' before them, with four numbers at most.
          if (at(pointer) == '.' && numbers_seen < 4) {
            ++pointer;
          } else {
            return std::nullopt;
          }
        }
        if (at(pointer) == -1 || !is_ascii_digit(static_cast<char>(at(pointer)))) return std::nullopt;
        while (at(pointer) != -1 && is_ascii_digit(static_cast<char>(at(pointer)))) {
          unsigned number = static_cast<unsigned>(at(pointer) - '0');
          // A leading zero followed by more digits, such as "01", fails.
          if (!ipv4_piece) {
            ipv4_piece = number;
          } else if (*ipv4_piece == 0) {
            return std::nullopt;
          } else {
            *ipv4_piece = *ipv4_piece * 10 + number;
          }
          if (*ipv4_piece > 255) return std::nullopt;
          ++pointer;
        }
        address[piece_index] = static_cast<std::uint16_t>(address[piece_index] * 0x100 + *ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece_index;
      }
      if (numbers_seen != 4) return std::nullopt;
      // The IPv4 tail ends the address; breaking out skips the store below, since those pieces are
      // already written.
      break;
    } else if (at(pointer) == ':') {
      // A single trailing ':' is refused. A second ':' is left for the next round to treat as
      // compression.
      ++pointer;
      if (at(pointer) == -1) return std::nullopt;
    } else if (at(pointer) != -1) {
      return std::nullopt;
    }
    address[piece_index] = static_cast<std::uint16_t>(value);
    ++piece_index;
  }
  // Moves the pieces written after the compression point to the end. For "1::2", pieces are
  // [1,2,0,…], piece_index 2 and compress 1, so one swap gives [1,0,0,0,0,0,0,2]. For "::1", the 1
  // at index 1 moves to index 7.
  if (compress) {
    std::size_t swaps = piece_index - *compress;
    piece_index = 7;
    while (piece_index != 0 && swaps > 0) {
      std::swap(address[piece_index], address[*compress + swaps - 1]);
      --piece_index;
      --swaps;
    }
  } else if (piece_index != 8) {
    return std::nullopt;
  }
  return address;
}

// Writes lower-case hexadecimal without leading zeros, inside brackets.
std::string serialize_ipv6(const std::array<std::uint16_t, 8>& address) {
  // The first longest run of two or more zero pieces is compressed.
  std::optional<std::size_t> compress;
  // Starting at 1 keeps single zero pieces uncompressed. The strict '>' keeps the first run when
  // two runs are equally long.
  std::size_t best_length = 1;
  for (std::size_t i = 0; i < 8;) {
    if (address[i] != 0) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < 8 && address[end] == 0) ++end;
    if (end - i > best_length) {
      best_length = end - i;
      compress = i;
    }
    i = end;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "[";
  // ignore0 skips the rest of the compressed run. At the start "::" is written; elsewhere one ':'
  // is written, since the previous piece already wrote its own. [1,0,0,0,0,0,0,2] gives "[1::2]",
  // and [1,0,…,0] gives "[1::]".
  bool ignore0 = false;
  for (std::size_t i = 0; i < 8; ++i) {
    if (ignore0 && address[i] == 0) continue;
    ignore0 = false;
    if (compress == i) {
      out += i == 0 ? "::" : ":";
      ignore0 = true;
      continue;
    }
    std::string piece;
    unsigned value = address[i];
    // do-while, so a zero piece still prints "0".
    do {
      piece.insert(piece.begin(), kHex[value & 0xF]);
      value >>= 4;
    } while (value != 0);
    out += piece;
    if (i != 7) out += ':';
  }
  out += ']';
  return out;
}

// ---- IPv4 ----

// The value of one part (decimal, octal after "0", hexadecimal after "0x"), saturated far above any
// acceptable value so that long inputs cannot overflow.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view input) {
  // An empty part fails, which makes "1..2" invalid.
  if (input.empty()) return std::nullopt;
  unsigned radix = 10;
  if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
    input.remove_prefix(2);
    radix = 16;
  } else if (input.size() >= 2 && input[0] == '0') {
    input.remove_prefix(1);
    radix = 8;
  }
  // "0x" alone and "00" both give 0. A lone "0" stays decimal.
  if (input.empty()) return 0;
  constexpr std::uint64_t kSaturated = std::uint64_t{1} << 40;
  std::uint64_t value = 0;
  for (char c : input) {
    int digit = hex_digit_value(c);
    // Hexadecimal letters and out-of-radix digits fail outside base 16, so "08" fails as octal.
    if (digit < 0 || static_cast<unsigned>(digit) >= radix) return std::nullopt;
    value = value * radix + static_cast<unsigned>(digit);
    // 2^40 is above the largest limit of 2^32 that parse_ipv4 applies, so a saturated value is
    // still refused.
    if (value > kSaturated) value = kSaturated;
  }
  return value;
}

// Always yields at least one part: "" gives [""] and "a." gives ["a",""].
std::vector<std::string_view> split_on_dots(std::string_view input) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    std::size_t dot = input.find('.', start);
    if (dot == std::string_view::npos) {
      parts.push_back(input.substr(start));
      return parts;
    }
    parts.push_back(input.substr(start, dot - start));
    start = dot + 1;
  }
}

// One trailing empty label is ignored, but a lone empty input is not a number. "foo.1" and
// "a.0x1f" both count as numeric.
bool ends_in_a_number(std::string_view input) {
  std::vector<std::string_view> parts = split_on_dots(input);
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  std::string_view last = parts.back();
  if (!last.empty()) {
    bool all_digits = true;
    for (char c : last) all_digits = all_digits && is_ascii_digit(c);
    if (all_digits) return true;
  }
  return parse_ipv4_number(last).has_value();
}

// Only reached when the last label looks numeric, so "foo.1" fails here instead of becoming a
// domain.
HostResult parse_ipv4(std::string_view input) {
  std::vector<std::string_view> parts = split_on_dots(input);
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return std::unexpected("invalid IPv4 address");
  std::vector<std::uint64_t> numbers;
  for (std::string_view part : parts) {
    auto number = parse_ipv4_number(part);
    if (!number) return std::unexpected("invalid IPv4 address");
    numbers.push_back(*number);
  }
  // Every number but the last must fit in one byte.
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) return std::unexpected("invalid IPv4 address");
  }
  std::uint64_t limit = std::uint64_t{1} << (8 * (5 - numbers.size()));
  if (numbers.back() >= limit) return std::unexpected("invalid IPv4 address");
  std::uint64_t ipv4 = numbers.back();
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) ipv4 += numbers[i] << (8 * (3 - i));
  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8) {
    out += std::to_string((ipv4 >> shift) & 0xFF);
    if (shift != 0) out += '.';
  }
  return out;
}

// ---- domains and opaque hosts ----

bool is_ascii(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// Matches "xn--" in any case.
bool is_punycode_label(std::string_view label) {
  return label.size() >= 4 && ascii_lowercase(label.substr(0, 4)) == "xn--";
}

// An ASCII domain with such a label still goes through the IDNA mapping, so that the label gets
// checked.
bool has_punycode_label(std::string_view domain) {
  for (std::string_view label : split_on_dots(domain)) {
    if (is_punycode_label(label)) return true;
  }
  return false;
}

// ASCII without a punycode label maps to its lower-case form; anything else goes through UTS #46, which
// also maps the ideographic and fullwidth full stops to ".".
HostResult domain_to_ascii(std::string_view domain) {
  std::string ascii;
  if (is_ascii(domain) && !has_punycode_label(domain)) {
    ascii = ascii_lowercase(domain);
  } else {
    auto mapped = domain_to_ascii_idna(domain);
    if (!mapped) return std::unexpected("invalid international domain name");
    ascii = std::move(*mapped);
  }
  // An empty input, or one that maps to nothing, ends here.
  if (ascii.empty()) return std::unexpected("empty host");
  return ascii;
}

// '%' and non-ASCII bytes are allowed here and pass to the encoder, which writes the bytes of the
// C0 control set as "%XX".
HostResult parse_opaque_host(std::string_view input) {
  for (char c : input) {
    if (is_forbidden_host_byte(static_cast<unsigned char>(c)))
      return std::unexpected("forbidden host code point");
  }
  std::string out;
  append_percent_encoded(out, input, EncodeSet::c0_control);
  return out;
}

}  // namespace

std::expected<std::string, std::string> parse_host(std::string_view input, bool is_opaque) {
  if (!input.empty() && input.front() == '[') {
    // The input.back() check comes first; for "[" it already fails, because back() is '['.
    if (input.back() != ']' || input.size() < 2) return std::unexpected("unclosed IPv6 address");
    auto address = parse_ipv6(input.substr(1, input.size() - 2));
    if (!address) return std::unexpected("invalid IPv6 address");
    return serialize_ipv6(*address);
  }
  // Opaque hosts are neither decoded nor treated as IPv4.
  if (is_opaque) return parse_opaque_host(input);
  // Decoding comes before mapping, so "%41" becomes "A" and then "a".
  std::string domain = utf8_lossy(percent_decode(input));
  auto ascii = domain_to_ascii(domain);
  if (!ascii) return ascii;
  // The check runs on the mapped result, since the mapping can produce bytes that the input did
  // not show.
  for (char c : *ascii) {
    if (is_forbidden_domain_byte(static_cast<unsigned char>(c))) {
      return std::unexpected("forbidden domain code point");
    }
  }
  if (ends_in_a_number(*ascii)) return parse_ipv4(*ascii);
  return ascii;
}

}  // namespace velmorant::url_detail
