/*
 * Implements the streaming JSON cursor: readers for literals, strings with escapes and numbers,
 * per-element stepping through arrays and objects, a tree builder and a skipper that uses an
 * explicit stack. Every step returns false after recording a failure through fail(), which keeps
 * only the first one, so messages from closing steps that run after a failure are dropped. A
 * container's bracket is left unread by next_token; container() then takes the depth and the
 * bracket, and next_item decides before each element whether a comma, the close or an error
 * follows. Numbers are checked against the grammar byte by byte, then converted with
 * std::from_chars. take_error turns the recorded byte index into a line and column by counting
 * newlines.
 */
#include "support/json_stream_reader.hpp"

#include <charconv>
#include <cmath>
#include <limits>
#include <vector>

#include "support/text.hpp"

namespace velmorant {
namespace {

// The syntax messages, each written once.
namespace syntax {
constexpr std::string_view kEofValue = "EOF while parsing a value";
constexpr std::string_view kEofString = "EOF while parsing a string";
constexpr std::string_view kEofList = "EOF while parsing a list";
constexpr std::string_view kEofObject = "EOF while parsing an object";
constexpr std::string_view kExpectedValue = "expected value";
constexpr std::string_view kExpectedIdent = "expected ident";
constexpr std::string_view kExpectedColon = "expected `:`";
constexpr std::string_view kExpectedCommaOrBracket = "expected `,` or `]`";
constexpr std::string_view kExpectedCommaOrBrace = "expected `,` or `}`";
constexpr std::string_view kKeyMustBeAString = "key must be a string";
constexpr std::string_view kTrailingComma = "trailing comma";
constexpr std::string_view kTrailingCharacters = "trailing characters";
constexpr std::string_view kControlCharacter =
    "control character (\\u0000-\\u001F) found while parsing a string";
constexpr std::string_view kInvalidUnicode = "invalid unicode code point";
constexpr std::string_view kInvalidEscape = "invalid escape";
constexpr std::string_view kLoneSurrogate = "lone leading surrogate in hex escape";
constexpr std::string_view kUnexpectedEndOfHexEscape = "unexpected end of hex escape";
constexpr std::string_view kInvalidNumber = "invalid number";
constexpr std::string_view kNumberOutOfRange = "number out of range";
constexpr std::string_view kRecursionLimit = "recursion limit exceeded";
}  // namespace syntax

bool is_digit(unsigned char c) {
  return c >= '0' && c <= '9';
}

// Chooses 1 to 4 bytes by the code point's range; e.g. 0xE9 takes the two-byte branch:
// 0xC0|(0xE9>>6)=0xC3, then 0x80|(0xE9&0x3F)=0xA9. unicode_escape passes at most 0x10FFFF and
// rejects trailing surrogates without a leading one, so the four-byte branch never sees a larger
// value.
void append_utf8(std::string& out, std::uint32_t code_point) {
  if (code_point < 0x80) {
    out.push_back(static_cast<char>(code_point));
  } else if (code_point < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (code_point >> 6)));
    out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  } else if (code_point < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (code_point >> 12)));
    out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (code_point >> 18)));
    out.push_back(static_cast<char>(0x80 | ((code_point >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  }
}

// A number without fraction or exponent that fits in 64 bits stays an integer.
bool integer_value(std::string_view text, JsonNumber& out) {
  bool negative = text.starts_with('-');
  std::string_view digits = negative ? text.substr(1) : text;
  std::uint64_t magnitude = 0;
  // from_chars reports result_out_of_range above 2^64-1, and such a number then falls back to
  // float_value.
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
  if (error != std::errc() || end != digits.data() + digits.size()) return false;
  // "-0" lands here as unsigned 0, so negative_integer only ever holds a value below zero.
  if (!negative || magnitude == 0) {
    out.kind = JsonNumber::Kind::unsigned_integer;
    out.unsigned_value = magnitude;
    return true;
  }
  // A magnitude of 2^63 cannot be negated as int64_t, so it maps straight to the minimum:
  // "-9223372036854775808" stays an integer, while "-9223372036854775809" returns false and
  // becomes a double.
  constexpr std::uint64_t kMostNegative = std::uint64_t{1} << 63;
  if (magnitude > kMostNegative) return false;
  out.kind = JsonNumber::Kind::negative_integer;
  out.negative_value = magnitude == kMostNegative ? std::numeric_limits<std::int64_t>::min()
                                                  : -static_cast<std::int64_t>(magnitude);
  return true;
}

// Roughly the power of ten of a number's first significant digit: its sign tells overflow from underflow.
long decimal_exponent(std::string_view text) {
  // Example "123.4e5": exponent 5, integral_end 3, first significant digit at 0, result 5+3=8.
  // Example "0.00012e-400": exponent -400, integral_end 1, first significant digit at 5, result
  // -400-4=-404.
  std::size_t e = text.find_first_of("eE");
  std::string_view mantissa = text.substr(0, e);
  long exponent = 0;
  if (e != std::string_view::npos) {
    std::string_view digits = text.substr(e + 1);
    if (digits.starts_with('+')) digits.remove_prefix(1);
    bool negative = digits.starts_with('-');
    if (negative) digits.remove_prefix(1);
    long magnitude = 0;
    // Clamping at 1e9 keeps a long run of exponent digits from overflowing `long`, and the sign
    // stays right.
    for (char c : digits) magnitude = std::min<long>(magnitude * 10 + (c - '0'), 1'000'000'000L);
    exponent = negative ? -magnitude : magnitude;
  }
  std::size_t point = mantissa.find('.');
  std::size_t integral_end = point == std::string_view::npos ? mantissa.size() : point;
  std::size_t first_significant = mantissa.find_first_of("123456789");
  // A mantissa of zeros only returns -1, so the number is treated as an underflow and reads as
  // zero.
  if (first_significant == std::string_view::npos) return -1;
  if (first_significant < integral_end) return exponent + static_cast<long>(integral_end - first_significant);
  return exponent - static_cast<long>(first_significant - integral_end);
}

}  // namespace

std::string JsonStreamError::display_text() const {
  return message + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

JsonValue JsonNumber::to_value() const {
  switch (kind) {
    case Kind::unsigned_integer:
      return JsonValue(unsigned_value);
    case Kind::negative_integer:
      return JsonValue(negative_value);
    case Kind::floating:
      return JsonValue(float_value);
  }
  return JsonValue();
}

JsonValue JsonToken::found() const {
  switch (kind) {
    case Kind::null:
      return nullptr;
    case Kind::boolean:
      return boolean;
    case Kind::string:
      return text;
    case Kind::number:
      return number.to_value();
    case Kind::array:
      return JsonValue::array();
    case Kind::object:
      return JsonValue::object();
  }
  return nullptr;
}

// ---- Bytes and failures

std::optional<unsigned char> JsonStreamReader::skip_whitespace() {
  // Stops on the first byte that is not one of the four JSON white-space bytes and leaves it
  // unread.
  while (index_ < bytes_.size()) {
    unsigned char c = static_cast<unsigned char>(bytes_[index_]);
    if (c != ' ' && c != '\n' && c != '\t' && c != '\r') return c;
    ++index_;
  }
  return std::nullopt;
}

bool JsonStreamReader::fail(std::string_view message, std::size_t index) {
  // Only the first failure is kept, so the closing steps that still run after a failure cannot
  // overwrite its message or position.
  if (!failure_) failure_ = Failure{std::string(message), index};
  return false;
}

bool JsonStreamReader::unpositioned(std::string_view message) {
  // The index stays empty until fix_position sets it, when the enclosing container() call ends
  // unsuccessfully.
  if (!failure_) failure_ = Failure{std::string(message), std::nullopt};
  return false;
}

JsonStreamError JsonStreamReader::take_error() const {
  JsonStreamError out{failure_ ? failure_->message : "unknown failure", 1, 0};
  std::size_t end = failure_ && failure_->index ? *failure_->index : index_;
  for (std::size_t i = 0; i < end; ++i) {
    if (bytes_[i] == '\n') {
      ++out.line;
      out.column = 0;
    } else {
      ++out.column;
    }
  }
  return out;
}

bool JsonStreamReader::enter() {
  // remaining_depth_ starts at max_depth+1. With max_depth 2 the count goes 3→2 and 2→1 on the
  // first two entries, and the third entry reaches 0 and fails.
  if (--remaining_depth_ == 0) return peek_error(syntax::kRecursionLimit);
  return true;
}

// ---- Tokens

bool JsonStreamReader::next_token(JsonToken& out, bool keep_text) {
  auto c = skip_whitespace();
  if (!c) return peek_error(syntax::kEofValue);
  switch (*c) {
    case 'n':
      // Each literal's first byte is consumed here, and ident checks the rest of it byte by byte.
      eat();
      out.kind = JsonToken::Kind::null;
      return ident("ull");
    case 't':
      eat();
      out.kind = JsonToken::Kind::boolean;
      out.boolean = true;
      return ident("rue");
    case 'f':
      eat();
      out.kind = JsonToken::Kind::boolean;
      out.boolean = false;
      return ident("alse");
    case '"':
      eat();
      out.kind = JsonToken::Kind::string;
      return string(keep_text ? &out.text : nullptr);
    case '[':
      // The bracket is left unread so that container() can tell an array from an object by peeking
      // at it.
      out.kind = JsonToken::Kind::array;
      return true;
    case '{':
      out.kind = JsonToken::Kind::object;
      return true;
    default: {
      if (*c != '-' && !is_digit(*c)) return peek_error(syntax::kExpectedValue);
      bool positive = *c != '-';
      // The minus sign is consumed here, and number() steps back one byte so that the sign is part
      // of the converted text.
      if (!positive) eat();
      out.kind = JsonToken::Kind::number;
      return number(positive, out.number);
    }
  }
}

bool JsonStreamReader::value(JsonToken& token, JsonValue& out) {
  switch (token.kind) {
    case JsonToken::Kind::string:
      // The string text is moved out of the token, which is not used afterwards.
      out = std::move(token.text);
      return true;
    case JsonToken::Kind::array:
      out = JsonValue::array();
      // Nesting depth here is bounded by enter() inside container(), and each nested value
      // recurses through value().
      return container([&] {
        return elements([&] {
          JsonValue element;
          if (!value(element)) return false;
          out.push_back(std::move(element));
          return true;
        });
      });
    case JsonToken::Kind::object:
      out = JsonValue::object();
      return container([&] {
        return members([&](const std::string& key) {
          JsonValue member;
          if (!colon() || !value(member)) return false;
          // A repeated key overwrites the earlier member through operator[], so the last member
          // with that key wins.
          out[key] = std::move(member);
          return true;
        });
      });
    default:
      out = token.found();
      return true;
  }
}

bool JsonStreamReader::value(JsonValue& out) {
  JsonToken token;
  return next_token(token) && value(token, out);
}

bool JsonStreamReader::skip_value() {
  // Open brackets are kept on a vector instead of the call stack, and enter() is never called, so
  // skipped values have no depth limit.
  std::vector<unsigned char> open;
  JsonToken token;
  while (true) {
    if (!next_token(token, false)) return false;
    bool opened = token.is_container();
    if (opened) {
      open.push_back(*peek());
      eat();
    }
    // After a value (or just inside a new container): close what ends here, then find the next value.
    bool accept_comma = !opened;
    while (true) {
      if (open.empty()) return true;
      unsigned char frame = open.back();
      auto d = skip_whitespace();
      if (d == ',' && accept_comma) {
        eat();
        break;
      }
      // Closing brackets may follow one another, each pop allowing a comma or a further close
      // afterwards.
      if ((d == ']' && frame == '[') || (d == '}' && frame == '{')) {
        eat();
        open.pop_back();
        accept_comma = true;
        continue;
      }
      if (d && !accept_comma) break;
      if (d)
        return peek_error(frame == '[' ? syntax::kExpectedCommaOrBracket : syntax::kExpectedCommaOrBrace);
      return peek_error(frame == '[' ? syntax::kEofList : syntax::kEofObject);
    }
    // In an object, every value, the first one included, is preceded by a quoted key and a colon;
    // the key is checked but not kept.
    if (open.back() == '{') {
      auto d = skip_whitespace();
      if (d == '"') {
        eat();
        if (!string(nullptr)) return false;
      } else if (d) {
        return peek_error(syntax::kKeyMustBeAString);
      } else {
        return peek_error(syntax::kEofObject);
      }
      if (!colon()) return false;
    }
  }
}

// ---- Containers

// Before each element or member of the container being read, up to its first byte: `item` when one
// follows, `close` at the container's closing byte (left unread).
JsonStreamReader::Step JsonStreamReader::next_item(bool& first, unsigned char close) {
  bool array = close == ']';
  auto c = skip_whitespace();
  // A close right away means an empty container, or the end after at least one item.
  if (c == close) return Step::close;
  // A comma is accepted only between items; before the first item it falls to the error below.
  if (c == ',' && !first) {
    eat();
    c = skip_whitespace();
  } else if (c) {
    if (!first) {
      peek_error(array ? syntax::kExpectedCommaOrBracket : syntax::kExpectedCommaOrBrace);
      return Step::failed;
    }
    first = false;
  } else {
    peek_error(array ? syntax::kEofList : syntax::kEofObject);
    return Step::failed;
  }
  // A comma followed directly by the close, e.g. "[1,]", is reported as a trailing comma.
  if (c == close) {
    peek_error(syntax::kTrailingComma);
    return Step::failed;
  }
  return Step::item;
}

bool JsonStreamReader::next_element(bool& first, bool& more) {
  Step step = next_item(first, ']');
  if (step == Step::failed) return false;
  more = step == Step::item;
  // Reached when a comma is followed by the end of the input: next_item returned item but there is
  // no byte.
  if (more && !peek()) return peek_error(syntax::kEofValue);
  return true;
}

// Before each member of an object: true with `more` set and the key read when a member follows.
bool JsonStreamReader::next_key(bool& first, bool& more, std::string& key) {
  Step step = next_item(first, '}');
  if (step == Step::failed) return false;
  more = step == Step::item;
  if (!more) return true;
  auto c = peek();
  if (c == '"') {
    eat();
    return string(&key);
  }
  if (c) return peek_error(syntax::kKeyMustBeAString);
  // Also reached when the input ends right after a comma.
  return peek_error(syntax::kEofValue);
}

bool JsonStreamReader::colon() {
  auto c = skip_whitespace();
  if (c == ':') {
    eat();
    return true;
  }
  if (c) return peek_error(syntax::kExpectedColon);
  return peek_error(syntax::kEofObject);
}

bool JsonStreamReader::end_array() {
  auto c = skip_whitespace();
  if (c == ']') {
    eat();
    return true;
  }
  // A comma here means that the contents callback stopped before the array ended; the message
  // tells a trailing comma from leftover elements.
  if (c == ',') {
    eat();
    if (skip_whitespace() == ']') return peek_error(syntax::kTrailingComma);
    return peek_error(syntax::kTrailingCharacters);
  }
  if (c) return peek_error(syntax::kTrailingCharacters);
  return peek_error(syntax::kEofList);
}

bool JsonStreamReader::end_object() {
  auto c = skip_whitespace();
  if (c == '}') {
    eat();
    return true;
  }
  if (c == ',') return peek_error(syntax::kTrailingComma);
  if (c) return peek_error(syntax::kTrailingCharacters);
  return peek_error(syntax::kEofObject);
}

bool JsonStreamReader::end_document() {
  // Only white space may follow the top-level value.
  if (skip_whitespace()) return peek_error(syntax::kTrailingCharacters);
  return true;
}

// ---- Scalars

bool JsonStreamReader::ident(std::string_view rest) {
  for (char expected : rest) {
    auto c = next();
    // The failure position falls after the mismatched byte, because next() has already consumed
    // it.
    if (!c) return error(syntax::kEofValue);
    if (*c != static_cast<unsigned char>(expected)) return error(syntax::kExpectedIdent);
  }
  return true;
}

// After the opening quote; out is null when the text is only skipped (escapes are still checked).
bool JsonStreamReader::string(std::string* out) {
  // Clearing lets members() reuse one key buffer for every member.
  if (out) out->clear();
  while (true) {
    auto c = next();
    if (!c) return error(syntax::kEofString);
    if (*c == '"') break;
    if (*c == '\\') {
      if (!escape(out)) return false;
      continue;
    }
    // Raw control bytes are rejected even when the text is only skipped.
    if (*c < 0x20) return error(syntax::kControlCharacter);
    if (out) out->push_back(static_cast<char>(*c));
  }
  // Bytes at or above 0x80 are copied as they are, then the whole text is checked for UTF-8 once,
  // only when it is kept.
  if (out && !is_valid_utf8(*out)) return error(syntax::kInvalidUnicode);
  return true;
}

// After the backslash.
bool JsonStreamReader::escape(std::string* out) {
  auto c = next();
  if (!c) return error(syntax::kEofString);
  char simple = 0;
  switch (*c) {
    case '"':
      simple = '"';
      break;
    case '\\':
      simple = '\\';
      break;
    case '/':
      simple = '/';
      break;
    case 'b':
      simple = '\b';
      break;
    case 'f':
      simple = '\f';
      break;
    case 'n':
      simple = '\n';
      break;
    case 'r':
      simple = '\r';
      break;
    case 't':
      simple = '\t';
      break;
    case 'u':
      return unicode_escape(out);
    default:
      return error(syntax::kInvalidEscape);
  }
  if (out) out->push_back(simple);
  return true;
}

bool JsonStreamReader::hex_escape(std::uint32_t& value) {
  // With fewer than four bytes left, the cursor jumps to the end so that the failure is placed at
  // the end of the input.
  if (bytes_.size() - index_ < 4) {
    index_ = bytes_.size();
    return error(syntax::kEofString);
  }
  value = 0;
  bool valid = true;
  for (int i = 0; i < 4; ++i) {
    auto c = static_cast<unsigned char>(bytes_[index_ + i]);
    int digit = is_digit(c)              ? c - '0'
                : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                         : -1;
    // All four bytes are read before the result is judged, so an invalid digit is reported after
    // the fourth byte. Example "00e9" gives 0xE9.
    if (digit < 0) valid = false;
    value = value * 16 + static_cast<std::uint32_t>(std::max(digit, 0));
  }
  index_ += 4;
  if (!valid) return error(syntax::kInvalidEscape);
  return true;
}

bool JsonStreamReader::unicode_escape(std::string* out) {
  std::uint32_t first = 0;
  if (!hex_escape(first)) return false;
  if (first >= 0xDC00 && first <= 0xDFFF) return error(syntax::kLoneSurrogate);
  if (first >= 0xD800 && first <= 0xDBFF) {
    for (char expected : {'\\', 'u'}) {
      auto c = peek();
      if (!c) return error(syntax::kEofString);
      if (*c != static_cast<unsigned char>(expected)) return error(syntax::kUnexpectedEndOfHexEscape);
      eat();
    }
    std::uint32_t second = 0;
    if (!hex_escape(second)) return false;
    if (second < 0xDC00 || second > 0xDFFF) return error(syntax::kLoneSurrogate);
    first = 0x10000 + ((first - 0xD800) << 10) + (second - 0xDC00);
  }
  if (out) append_utf8(*out, first);
  return true;
}

// From the first digit, or just after the minus sign.
bool JsonStreamReader::number(bool positive, JsonNumber& out) {
  // start includes the minus sign, which next_token has already consumed.
  std::size_t start = positive ? index_ : index_ - 1;
  auto first = next();
  if (!first) return error(syntax::kEofValue);
  if (*first == '0') {
    // A leading zero followed by a digit, e.g. "01", is invalid.
    if (auto c = peek(); c && is_digit(*c)) return peek_error(syntax::kInvalidNumber);
  } else if (is_digit(*first)) {
    while (peek() && is_digit(*peek())) eat();
  } else {
    return error(syntax::kInvalidNumber);
  }
  bool integral = true;
  if (peek() == '.') {
    eat();
    // A point must be followed by at least one digit: "1." at the end of the input reads as EOF,
    // and "1.x" as an invalid number.
    if (!peek()) return peek_error(syntax::kEofValue);
    if (!is_digit(*peek())) return peek_error(syntax::kInvalidNumber);
    while (peek() && is_digit(*peek())) eat();
    integral = false;
  }
  if (peek() == 'e' || peek() == 'E') {
    eat();
    if (peek() == '+' || peek() == '-') eat();
    auto c = next();
    if (!c) return error(syntax::kEofValue);
    if (!is_digit(*c)) return error(syntax::kInvalidNumber);
    while (peek() && is_digit(*peek())) eat();
    integral = false;
  }
  // The text is a view into the input, so the conversion copies nothing.
  std::string_view text = bytes_.substr(start, index_ - start);
  if (integral && integer_value(text, out)) return true;
  return float_value(text, out);
}

bool JsonStreamReader::float_value(std::string_view text, JsonNumber& out) {
  double value = 0;
  auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), value);
  (void)end;
  // from_chars reports result_out_of_range both for overflow and for underflow; decimal_exponent
  // tells the two apart. Example "1e400" gives 401 and fails, while "1e-400" gives -399 and
  // becomes a signed zero.
  if (failure == std::errc::result_out_of_range) {
    if (decimal_exponent(text) > 0) return error(syntax::kNumberOutOfRange);
    value = text.starts_with('-') ? -0.0 : 0.0;  // below the smallest double: it reads as zero
  } else if (failure != std::errc() || !std::isfinite(value)) {
    return error(syntax::kNumberOutOfRange);
  }
  out.kind = JsonNumber::Kind::floating;
  out.float_value = value;
  return true;
}

}  // namespace velmorant
