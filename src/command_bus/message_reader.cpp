#include "command_bus/message_reader.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include "support/json_found.hpp"
#include "support/text.hpp"

namespace velmorant {
namespace {

bool is_digit(unsigned char c) {
  return c >= '0' && c <= '9';
}

struct Number {
  enum class Kind { unsigned_integer, negative_integer, floating } kind = Kind::unsigned_integer;
  std::uint64_t unsigned_value = 0;
  std::int64_t negative_value = 0;
  double float_value = 0;

  JsonValue to_value() const {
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
};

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

// The cursor over the bytes with the reading steps shared by every record. Each step answers false after
// recording the first failure; later failures (of the closing steps that still run) are dropped.
class StreamReader {
 public:
  explicit StreamReader(std::string_view bytes) : bytes_(bytes) {}

  // ---- Bytes

  std::optional<unsigned char> peek() const {
    if (index_ < bytes_.size()) return static_cast<unsigned char>(bytes_[index_]);
    return std::nullopt;
  }
  void eat() { ++index_; }
  std::optional<unsigned char> next() {
    auto c = peek();
    if (c) ++index_;
    return c;
  }
  std::optional<unsigned char> skip_whitespace() {
    while (index_ < bytes_.size()) {
      unsigned char c = static_cast<unsigned char>(bytes_[index_]);
      if (c != ' ' && c != '\n' && c != '\t' && c != '\r') return c;
      ++index_;
    }
    return std::nullopt;
  }

  // ---- Failures

  // At the bytes read so far.
  bool error(std::string message) { return fail(std::move(message), index_); }
  // At the bytes read so far plus the byte looked at.
  bool peek_error(std::string message) {
    return fail(std::move(message), std::min(bytes_.size(), index_ + 1));
  }
  // A record-level failure whose position is fixed when its record's reading ends.
  bool unpositioned(std::string message) {
    if (!failure_) failure_ = Failure{std::move(message), std::nullopt};
    return false;
  }
  void fix_position() {
    if (failure_ && !failure_->index) failure_->index = std::min(bytes_.size(), index_ + 1);
  }

  MessageReadError take_error() const {
    MessageReadError out{failure_ ? failure_->message : "unknown failure", 1, 0};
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

  // ---- Nesting

  bool enter() {
    if (--remaining_depth_ == 0) return peek_error("recursion limit exceeded");
    return true;
  }
  void leave() { ++remaining_depth_; }

  // ---- Scalars

  bool ident(std::string_view rest) {
    for (char expected : rest) {
      auto c = next();
      if (!c) return error("EOF while parsing a value");
      if (*c != static_cast<unsigned char>(expected)) return error("expected ident");
    }
    return true;
  }

  // After the opening quote.
  bool string(std::string& out) {
    out.clear();
    while (true) {
      auto c = next();
      if (!c) return error("EOF while parsing a string");
      if (*c == '"') break;
      if (*c == '\\') {
        if (!escape(&out)) return false;
        continue;
      }
      if (*c < 0x20) return error("control character (\\u0000-\\u001F) found while parsing a string");
      out.push_back(static_cast<char>(*c));
    }
    if (!is_valid_utf8(out)) return error("invalid unicode code point");
    return true;
  }

  // After the opening quote; escapes are checked, the bytes are not kept.
  bool skip_string() {
    while (true) {
      auto c = next();
      if (!c) return error("EOF while parsing a string");
      if (*c == '"') return true;
      if (*c == '\\') {
        if (!escape(nullptr)) return false;
        continue;
      }
      if (*c < 0x20) return error("control character (\\u0000-\\u001F) found while parsing a string");
    }
  }

  // From the first digit, or just after the minus sign.
  bool number(bool positive, Number& out) {
    std::size_t start = positive ? index_ : index_ - 1;
    auto first = next();
    if (!first) return error("EOF while parsing a value");
    if (*first == '0') {
      if (auto c = peek(); c && is_digit(*c)) return peek_error("invalid number");
    } else if (is_digit(*first)) {
      while (peek() && is_digit(*peek())) eat();
    } else {
      return error("invalid number");
    }
    bool integral = true;
    if (peek() == '.') {
      eat();
      if (!peek()) return peek_error("EOF while parsing a value");
      if (!is_digit(*peek())) return peek_error("invalid number");
      while (peek() && is_digit(*peek())) eat();
      integral = false;
    }
    if (peek() == 'e' || peek() == 'E') {
      eat();
      if (peek() == '+' || peek() == '-') eat();
      auto c = next();
      if (!c) return error("EOF while parsing a value");
      if (!is_digit(*c)) return error("invalid number");
      while (peek() && is_digit(*peek())) eat();
      integral = false;
    }
    std::string_view text = bytes_.substr(start, index_ - start);
    if (integral && integer_value(text, out)) return true;
    return float_value(text, out);
  }

  // ---- Containers

  // Before each element of an array whose "[" was eaten: true with `more` set when an element follows.
  bool next_element(bool& first, bool& more) {
    auto c = skip_whitespace();
    if (c == ']') {
      more = false;
      return true;
    }
    if (c == ',' && !first) {
      eat();
      c = skip_whitespace();
    } else if (c) {
      if (!first) return peek_error("expected `,` or `]`");
      first = false;
    } else {
      return peek_error("EOF while parsing a list");
    }
    if (c == ']') return peek_error("trailing comma");
    if (!c) return peek_error("EOF while parsing a value");
    more = true;
    return true;
  }

  // Before each member of an object whose "{" was eaten: true with `more` set and the key read when a
  // member follows.
  bool next_key(bool& first, bool& more, std::string& key) {
    auto c = skip_whitespace();
    if (c == '}') {
      more = false;
      return true;
    }
    if (c == ',' && !first) {
      eat();
      c = skip_whitespace();
    } else if (c) {
      if (!first) return peek_error("expected `,` or `}`");
      first = false;
    } else {
      return peek_error("EOF while parsing an object");
    }
    if (c == '"') {
      eat();
      more = true;
      return string(key);
    }
    if (c == '}') return peek_error("trailing comma");
    if (c) return peek_error("key must be a string");
    return peek_error("EOF while parsing a value");
  }

  bool colon() {
    auto c = skip_whitespace();
    if (c == ':') {
      eat();
      return true;
    }
    if (c) return peek_error("expected `:`");
    return peek_error("EOF while parsing an object");
  }

  bool end_array() {
    auto c = skip_whitespace();
    if (c == ']') {
      eat();
      return true;
    }
    if (c == ',') {
      eat();
      if (skip_whitespace() == ']') return peek_error("trailing comma");
      return peek_error("trailing characters");
    }
    if (c) return peek_error("trailing characters");
    return peek_error("EOF while parsing a list");
  }

  bool end_object() {
    auto c = skip_whitespace();
    if (c == '}') {
      eat();
      return true;
    }
    if (c == ',') return peek_error("trailing comma");
    if (c) return peek_error("trailing characters");
    return peek_error("EOF while parsing an object");
  }

  bool end_document() {
    if (skip_whitespace()) return peek_error("trailing characters");
    return true;
  }

  // ---- Values

  // Any value into a tree, at most as deep as the document's remaining depth.
  bool value(JsonValue& out) {
    auto c = skip_whitespace();
    if (!c) return peek_error("EOF while parsing a value");
    bool ok = true;
    switch (*c) {
      case 'n':
        eat();
        ok = ident("ull");
        out = nullptr;
        break;
      case 't':
        eat();
        ok = ident("rue");
        out = true;
        break;
      case 'f':
        eat();
        ok = ident("alse");
        out = false;
        break;
      case '"': {
        eat();
        std::string text;
        ok = string(text);
        out = std::move(text);
        break;
      }
      case '[': {
        if (!enter()) return false;
        eat();
        out = JsonValue::array();
        ok = elements(out);
        leave();
        ok = end_array() && ok;
        break;
      }
      case '{': {
        if (!enter()) return false;
        eat();
        out = JsonValue::object();
        ok = members(out);
        leave();
        ok = end_object() && ok;
        break;
      }
      default: {
        if (*c != '-' && !is_digit(*c)) return peek_error("expected value");
        bool positive = *c != '-';
        if (!positive) eat();
        Number parsed;
        ok = number(positive, parsed);
        out = parsed.to_value();
      }
    }
    if (!ok) fix_position();
    return ok;
  }

  // Skips one well-formed value of any depth, without building it.
  bool skip_value() {
    std::vector<unsigned char> open;
    while (true) {
      auto c = skip_whitespace();
      if (!c) return peek_error("EOF while parsing a value");
      bool opened = false;
      switch (*c) {
        case 'n':
          eat();
          if (!ident("ull")) return false;
          break;
        case 't':
          eat();
          if (!ident("rue")) return false;
          break;
        case 'f':
          eat();
          if (!ident("alse")) return false;
          break;
        case '"':
          eat();
          if (!skip_string()) return false;
          break;
        case '[':
        case '{':
          eat();
          open.push_back(*c);
          opened = true;
          break;
        default: {
          if (*c != '-' && !is_digit(*c)) return peek_error("expected value");
          bool positive = *c != '-';
          if (!positive) eat();
          Number ignored;
          if (!number(positive, ignored)) return false;
        }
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
        if ((d == ']' && frame == '[') || (d == '}' && frame == '{')) {
          eat();
          open.pop_back();
          accept_comma = true;
          continue;
        }
        if (d && !accept_comma) break;
        if (d) return peek_error(frame == '[' ? "expected `,` or `]`" : "expected `,` or `}`");
        return peek_error(frame == '[' ? "EOF while parsing a list" : "EOF while parsing an object");
      }
      if (open.back() == '{') {
        auto d = skip_whitespace();
        if (d == '"') {
          eat();
          if (!skip_string()) return false;
        } else if (d) {
          return peek_error("key must be a string");
        } else {
          return peek_error("EOF while parsing an object");
        }
        if (!colon()) return false;
      }
    }
  }

  // The failure for a value of the wrong type: the value met is read whole first (a container is not).
  bool invalid_type(std::string_view expected) {
    auto c = skip_whitespace();
    if (!c) return peek_error("EOF while parsing a value");
    JsonValue found;
    switch (*c) {
      case 'n':
        eat();
        if (!ident("ull")) return false;
        break;
      case 't':
        eat();
        if (!ident("rue")) return false;
        found = true;
        break;
      case 'f':
        eat();
        if (!ident("alse")) return false;
        found = false;
        break;
      case '"': {
        eat();
        std::string text;
        if (!string(text)) return false;
        found = std::move(text);
        break;
      }
      case '[':
        found = JsonValue::array();
        break;
      case '{':
        found = JsonValue::object();
        break;
      default: {
        if (*c != '-' && !is_digit(*c)) return peek_error("expected value");
        bool positive = *c != '-';
        if (!positive) eat();
        Number parsed;
        if (!number(positive, parsed)) return false;
        found = parsed.to_value();
      }
    }
    unpositioned("invalid type: " + describe_found(found) + ", expected " + std::string(expected));
    fix_position();
    return false;
  }

 private:
  struct Failure {
    std::string message;
    std::optional<std::size_t> index;
  };

  bool fail(std::string message, std::size_t index) {
    if (!failure_) failure_ = Failure{std::move(message), index};
    return false;
  }

  // After the backslash; out is null when the text is only skipped.
  bool escape(std::string* out) {
    auto c = next();
    if (!c) return error("EOF while parsing a string");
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
        return error("invalid escape");
    }
    if (out) out->push_back(simple);
    return true;
  }

  bool hex_escape(std::uint32_t& value) {
    if (bytes_.size() - index_ < 4) {
      index_ = bytes_.size();
      return error("EOF while parsing a string");
    }
    value = 0;
    bool valid = true;
    for (int i = 0; i < 4; ++i) {
      auto c = static_cast<unsigned char>(bytes_[index_ + i]);
      int digit = is_digit(c)              ? c - '0'
                  : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                  : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                           : -1;
      if (digit < 0) valid = false;
      value = value * 16 + static_cast<std::uint32_t>(std::max(digit, 0));
    }
    index_ += 4;
    if (!valid) return error("invalid escape");
    return true;
  }

  bool unicode_escape(std::string* out) {
    std::uint32_t first = 0;
    if (!hex_escape(first)) return false;
    if (first >= 0xDC00 && first <= 0xDFFF) return error("lone leading surrogate in hex escape");
    if (first >= 0xD800 && first <= 0xDBFF) {
      for (char expected : {'\\', 'u'}) {
        auto c = peek();
        if (!c) return error("EOF while parsing a string");
        if (*c != static_cast<unsigned char>(expected)) return error("unexpected end of hex escape");
        eat();
      }
      std::uint32_t second = 0;
      if (!hex_escape(second)) return false;
      if (second < 0xDC00 || second > 0xDFFF) return error("lone leading surrogate in hex escape");
      first = 0x10000 + ((first - 0xD800) << 10) + (second - 0xDC00);
    }
    if (out) append_utf8(*out, first);
    return true;
  }

  // A number without fraction or exponent that fits in 64 bits stays an integer.
  static bool integer_value(std::string_view text, Number& out) {
    bool negative = text.starts_with('-');
    std::string_view digits = negative ? text.substr(1) : text;
    std::uint64_t magnitude = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
    if (error != std::errc() || end != digits.data() + digits.size()) return false;
    if (!negative || magnitude == 0) {
      out.kind = Number::Kind::unsigned_integer;
      out.unsigned_value = magnitude;
      return true;
    }
    constexpr std::uint64_t kMostNegative = std::uint64_t{1} << 63;
    if (magnitude > kMostNegative) return false;
    out.kind = Number::Kind::negative_integer;
    out.negative_value = magnitude == kMostNegative ? std::numeric_limits<std::int64_t>::min()
                                                    : -static_cast<std::int64_t>(magnitude);
    return true;
  }

  bool float_value(std::string_view text, Number& out) {
    double value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    (void)end;
    if (error == std::errc::result_out_of_range) {
      if (decimal_exponent(text) > 0) return this->error("number out of range");
      value = text.starts_with('-') ? -0.0 : 0.0;  // below the smallest double: it reads as zero
    } else if (error != std::errc() || !std::isfinite(value)) {
      return this->error("number out of range");
    }
    out.kind = Number::Kind::floating;
    out.float_value = value;
    return true;
  }

  // Roughly the power of ten of a number's first significant digit: its sign tells overflow from underflow.
  static long decimal_exponent(std::string_view text) {
    std::size_t e = text.find_first_of("eE");
    std::string_view mantissa = text.substr(0, e);
    long exponent = 0;
    if (e != std::string_view::npos) {
      std::string_view digits = text.substr(e + 1);
      if (digits.starts_with('+')) digits.remove_prefix(1);
      bool negative = digits.starts_with('-');
      if (negative) digits.remove_prefix(1);
      long magnitude = 0;
      for (char c : digits) magnitude = std::min<long>(magnitude * 10 + (c - '0'), 1'000'000'000L);
      exponent = negative ? -magnitude : magnitude;
    }
    std::size_t point = mantissa.find('.');
    std::size_t integral_end = point == std::string_view::npos ? mantissa.size() : point;
    std::size_t first_significant = mantissa.find_first_of("123456789");
    if (first_significant == std::string_view::npos) return -1;
    if (first_significant < integral_end)
      return exponent + static_cast<long>(integral_end - first_significant);
    return exponent - static_cast<long>(first_significant - integral_end);
  }

  bool elements(JsonValue& array) {
    bool first = true;
    while (true) {
      bool more = false;
      if (!next_element(first, more)) return false;
      if (!more) return true;
      JsonValue element;
      if (!value(element)) return false;
      array.push_back(std::move(element));
    }
  }

  bool members(JsonValue& object) {
    bool first = true;
    std::string key;
    while (true) {
      bool more = false;
      if (!next_key(first, more, key)) return false;
      if (!more) return true;
      if (!colon()) return false;
      JsonValue member;
      if (!value(member)) return false;
      object[key] = std::move(member);
    }
  }

  std::string_view bytes_;
  std::size_t index_ = 0;
  int remaining_depth_ = kMessageMaxDepth + 1;
  std::optional<Failure> failure_;
};

// ---- Field kinds

bool read_text(StreamReader& reader, std::string& out) {
  auto c = reader.skip_whitespace();
  if (!c) return reader.peek_error("EOF while parsing a value");
  if (*c != '"') return reader.invalid_type("a string");
  reader.eat();
  if (!reader.string(out)) {
    reader.fix_position();
    return false;
  }
  return true;
}

bool read_optional_text(StreamReader& reader, std::optional<std::string>& out) {
  if (reader.skip_whitespace() == 'n') {
    reader.eat();
    out.reset();
    return reader.ident("ull");
  }
  std::string text;
  if (!read_text(reader, text)) return false;
  out = std::move(text);
  return true;
}

bool read_flag(StreamReader& reader, bool& out) {
  auto c = reader.skip_whitespace();
  if (!c) return reader.peek_error("EOF while parsing a value");
  if (*c == 't') {
    reader.eat();
    out = true;
    return reader.ident("rue");
  }
  if (*c == 'f') {
    reader.eat();
    out = false;
    return reader.ident("alse");
  }
  return reader.invalid_type("a boolean");
}

bool read_count(StreamReader& reader, std::uint32_t& out) {
  auto c = reader.skip_whitespace();
  if (!c) return reader.peek_error("EOF while parsing a value");
  if (*c != '-' && !is_digit(*c)) return reader.invalid_type("u32");
  bool positive = *c != '-';
  if (!positive) reader.eat();
  Number number;
  if (!reader.number(positive, number)) return false;
  switch (number.kind) {
    case Number::Kind::unsigned_integer:
      if (number.unsigned_value <= std::numeric_limits<std::uint32_t>::max()) {
        out = static_cast<std::uint32_t>(number.unsigned_value);
        return true;
      }
      reader.unpositioned("invalid value: " + describe_found(number.to_value()) + ", expected u32");
      break;
    case Number::Kind::negative_integer:
      reader.unpositioned("invalid value: " + describe_found(number.to_value()) + ", expected u32");
      break;
    case Number::Kind::floating:
      reader.unpositioned("invalid type: " + describe_found(number.to_value()) + ", expected u32");
      break;
  }
  reader.fix_position();
  return false;
}

bool read_payload(StreamReader& reader, JsonValue& out) {
  return reader.value(out);
}

template <class T>
bool read_list(StreamReader& reader, std::vector<T>& out, bool (*read_item)(StreamReader&, T&)) {
  auto c = reader.skip_whitespace();
  if (!c) return reader.peek_error("EOF while parsing a value");
  if (*c != '[') return reader.invalid_type("a sequence");
  if (!reader.enter()) return false;
  reader.eat();
  bool ok = [&] {
    bool first = true;
    while (true) {
      bool more = false;
      if (!reader.next_element(first, more)) return false;
      if (!more) return true;
      T item{};
      if (!read_item(reader, item)) return false;
      out.push_back(std::move(item));
    }
  }();
  reader.leave();
  ok = reader.end_array() && ok;
  if (!ok) reader.fix_position();
  return ok;
}

bool read_text_list(StreamReader& reader, std::vector<std::string>& out) {
  return read_list(reader, out, read_text);
}

// ---- Records

template <class Record>
struct FieldReader {
  std::string_view key;
  bool required;
  bool (*read)(StreamReader&, Record&);
};

template <class Record, std::size_t N>
struct RecordReader {
  std::string_view expected;
  std::string_view length_text;
  std::array<FieldReader<Record>, N> fields;
};

template <class Record, std::size_t N>
bool read_members(StreamReader& reader, const RecordReader<Record, N>& table, Record& out) {
  std::array<bool, N> seen{};
  bool first = true;
  std::string key;
  while (true) {
    bool more = false;
    if (!reader.next_key(first, more, key)) return false;
    if (!more) break;
    auto field =
        std::find_if(table.fields.begin(), table.fields.end(), [&](const auto& f) { return f.key == key; });
    if (field == table.fields.end()) {
      if (!reader.colon() || !reader.skip_value()) return false;
      continue;
    }
    auto index = static_cast<std::size_t>(field - table.fields.begin());
    if (seen[index]) return reader.unpositioned("duplicate field `" + key + "`");
    seen[index] = true;
    if (!reader.colon() || !field->read(reader, out)) return false;
  }
  for (std::size_t i = 0; i < N; ++i) {
    if (!seen[i] && table.fields[i].required) {
      return reader.unpositioned("missing field `" + std::string(table.fields[i].key) + "`");
    }
  }
  return true;
}

template <class Record, std::size_t N>
bool read_elements(StreamReader& reader, const RecordReader<Record, N>& table, Record& out) {
  bool first = true;
  for (std::size_t i = 0; i < N; ++i) {
    bool more = false;
    if (!reader.next_element(first, more)) return false;
    if (!more) {
      return reader.unpositioned("invalid length " + std::to_string(i) + ", expected " +
                                 std::string(table.length_text));
    }
    if (!table.fields[i].read(reader, out)) return false;
  }
  return true;
}

template <class Record, std::size_t N>
bool read_record(StreamReader& reader, const RecordReader<Record, N>& table, Record& out) {
  auto c = reader.skip_whitespace();
  if (!c) return reader.peek_error("EOF while parsing a value");
  bool ok = false;
  if (*c == '{' || *c == '[') {
    if (!reader.enter()) return false;
    reader.eat();
    bool object = *c == '{';
    ok = object ? read_members(reader, table, out) : read_elements(reader, table, out);
    reader.leave();
    ok = (object ? reader.end_object() : reader.end_array()) && ok;
  } else {
    return reader.invalid_type(table.expected);
  }
  if (!ok) reader.fix_position();
  return ok;
}

const RecordReader<HeartbeatResponse, 2> kHeartbeatResponse{
    "struct HeartbeatResponse",
    "struct HeartbeatResponse with 2 elements",
    {{{"acknowledgedAt", true,
       [](StreamReader& r, HeartbeatResponse& o) { return read_text(r, o.acknowledged_at); }},
      {"pendingCommandCount", true,
       [](StreamReader& r, HeartbeatResponse& o) { return read_count(r, o.pending_command_count); }}}}};

const RecordReader<PendingCommand, 6> kPendingCommand{
    "struct PendingCommand",
    "struct PendingCommand with 6 elements",
    {{{"commandId", true, [](StreamReader& r, PendingCommand& o) { return read_text(r, o.command_id); }},
      {"commandType", true, [](StreamReader& r, PendingCommand& o) { return read_text(r, o.command_type); }},
      {"idempotencyKey", true,
       [](StreamReader& r, PendingCommand& o) { return read_text(r, o.idempotency_key); }},
      {"payload", true, [](StreamReader& r, PendingCommand& o) { return read_payload(r, o.payload); }},
      {"deadlineAt", true, [](StreamReader& r, PendingCommand& o) { return read_text(r, o.deadline_at); }},
      {"correlationId", true,
       [](StreamReader& r, PendingCommand& o) { return read_text(r, o.correlation_id); }}}}};

bool read_pending_command(StreamReader& reader, PendingCommand& out) {
  return read_record(reader, kPendingCommand, out);
}

const RecordReader<PendingCommandsResponse, 1> kPendingCommandsResponse{
    "struct PendingCommandsResponse",
    "struct PendingCommandsResponse with 1 element",
    {{{"commands", true, [](StreamReader& r, PendingCommandsResponse& o) {
         return read_list(r, o.commands, read_pending_command);
       }}}}};

const RecordReader<StoredCommandResult, 5> kStoredCommandResult{
    "struct StoredCommandResult",
    "struct StoredCommandResult with 5 elements",
    {{{"status", true, [](StreamReader& r, StoredCommandResult& o) { return read_text(r, o.status); }},
      {"selectedStrategy", false,
       [](StreamReader& r, StoredCommandResult& o) { return read_optional_text(r, o.selected_strategy); }},
      {"externalReference", false,
       [](StreamReader& r, StoredCommandResult& o) { return read_optional_text(r, o.external_reference); }},
      {"normalizedErrors", true,
       [](StreamReader& r, StoredCommandResult& o) { return read_text_list(r, o.normalized_errors); }},
      {"retryable", true,
       [](StreamReader& r, StoredCommandResult& o) { return read_flag(r, o.retryable); }}}}};

template <class T, class ReadFn>
MessageRead<T> read_document(std::string_view bytes, ReadFn read) {
  StreamReader reader(bytes);
  T out{};
  if (!read(reader, out) || !reader.end_document()) return std::unexpected(reader.take_error());
  return out;
}

}  // namespace

std::string MessageReadError::display_text() const {
  return message + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

MessageRead<HeartbeatResponse> read_heartbeat_response(std::string_view bytes) {
  return read_document<HeartbeatResponse>(
      bytes, [](StreamReader& r, HeartbeatResponse& o) { return read_record(r, kHeartbeatResponse, o); });
}

MessageRead<PendingCommandsResponse> read_pending_commands_response(std::string_view bytes) {
  return read_document<PendingCommandsResponse>(bytes, [](StreamReader& r, PendingCommandsResponse& o) {
    return read_record(r, kPendingCommandsResponse, o);
  });
}

MessageRead<StoredCommandResult> read_stored_command_result(std::string_view text) {
  return read_document<StoredCommandResult>(
      text, [](StreamReader& r, StoredCommandResult& o) { return read_record(r, kStoredCommandResult, o); });
}

MessageRead<JsonValue> read_json_document(std::string_view text) {
  return read_document<JsonValue>(text, [](StreamReader& r, JsonValue& o) { return r.value(o); });
}

}  // namespace velmorant
