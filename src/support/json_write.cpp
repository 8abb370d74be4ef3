#include "support/json_write.hpp"

#include "support/byte_scan.hpp"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>

namespace velmorant {
namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

// A double's shortest round-trip digits, held on the stack: the writer formats numbers by the
// thousand and none of them should touch the heap.
struct ShortestDigits {
  bool negative = false;
  char digits[24];        // significant digits, no leading zero
  std::size_t count = 0;  // at most 17
  int exponent = 0;       // decimal exponent of the first digit
};

ShortestDigits shortest_digits(double value) {
  char buffer[64];
  auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  (void)error;  // 64 bytes always hold a double's shortest scientific form
  ShortestDigits result;
  const char* at = buffer;
  if (*at == '-') {
    result.negative = true;
    ++at;
  }
  for (; at < end && *at != 'e'; ++at) {
    if (*at != '.') result.digits[result.count++] = *at;
  }
  ++at;  // the "e"
  if (at < end && *at == '+') ++at;
  std::from_chars(at, end, result.exponent);
  return result;
}

char* put(char* out, std::string_view text) {
  byte_scan::copy_bytes(out, text.data(), text.size());
  return out + text.size();
}

char* put_zeros(char* out, std::size_t count) {
  std::memset(out, '0', count);
  return out + count;
}

// Plain decimal form; `out` holds at least kPlainFloatCapacity bytes.
constexpr std::size_t kPlainFloatCapacity = 400;

char* put_plain_notation(char* out, const ShortestDigits& parts) {
  if (parts.negative) *out++ = '-';
  std::string_view digits(parts.digits, parts.count);
  if (parts.exponent < 0) {
    out = put(out, "0.");
    out = put_zeros(out, static_cast<std::size_t>(-parts.exponent - 1));
    return put(out, digits);
  }
  auto integral_length = static_cast<std::size_t>(parts.exponent) + 1;
  if (digits.size() <= integral_length) {
    out = put(out, digits);
    out = put_zeros(out, integral_length - digits.size());
    return put(out, ".0");
  }
  out = put(out, digits.substr(0, integral_length));
  *out++ = '.';
  return put(out, digits.substr(integral_length));
}

char* put_exponent_notation(char* out, const ShortestDigits& parts) {
  if (parts.negative) *out++ = '-';
  *out++ = parts.digits[0];
  if (parts.count > 1) {
    *out++ = '.';
    out = put(out, std::string_view(parts.digits + 1, parts.count - 1));
  }
  out = put(out, parts.exponent < 0 ? "e-" : "e+");
  return std::to_chars(out, out + 8, parts.exponent < 0 ? -parts.exponent : parts.exponent).ptr;
}

std::string_view zero_text(double value) {
  return std::signbit(value) ? "-0.0" : "0.0";
}

// The compact writer's form of a double into `out` (64 bytes hold every such text); returns its end.
char* put_json_float(char* out, double value) {
  if (!std::isfinite(value)) return put(out, "null");
  if (value == 0.0) return put(out, zero_text(value));
  ShortestDigits parts = shortest_digits(value);
  if (parts.exponent >= -5 && parts.exponent <= 15) return put_plain_notation(out, parts);
  return put_exponent_notation(out, parts);
}

}  // namespace

std::string format_json_float(double value) {
  char buffer[64];
  return std::string(buffer, put_json_float(buffer, value));
}

std::string format_plain_float(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  if (value == 0.0) return std::string(zero_text(value));
  char buffer[kPlainFloatCapacity];
  return std::string(buffer, put_plain_notation(buffer, shortest_digits(value)));
}

namespace {

// The bytes that a JSON string cannot hold as they are.
struct EscapeMatcher {
#if defined(__SSE2__)
  // Bytes below 0x20 are those that an unsigned minimum with 0x1f leaves unchanged.
  unsigned block(__m128i bytes) const {
    return byte_scan::block_equal(bytes, '"') | byte_scan::block_equal(bytes, '\\') |
           static_cast<unsigned>(
               _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(bytes, _mm_set1_epi8(0x1f)), bytes)));
  }
#endif
  std::uint64_t word(std::uint64_t bytes) const {
    return byte_scan::bytes_below(bytes, 0x20) | byte_scan::bytes_equal(bytes, '"') |
           byte_scan::bytes_equal(bytes, '\\');
  }
  bool byte(unsigned char value) const {
    return value < 0x20 || value == '"' || value == '\\';
  }
};

// The first byte at or after `from` that needs an escape, or the text's size.
std::size_t find_escape(std::string_view text, std::size_t from) {
  std::size_t at = byte_scan::find_first(text, from, EscapeMatcher{});
  return at == std::string_view::npos ? text.size() : at;
}

void append_escape(std::string& out, char c) {
  switch (c) {
    case '"':
      out += "\\\"";
      break;
    case '\\':
      out += "\\\\";
      break;
    case '\b':
      out += "\\b";
      break;
    case '\t':
      out += "\\t";
      break;
    case '\n':
      out += "\\n";
      break;
    case '\f':
      out += "\\f";
      break;
    case '\r':
      out += "\\r";
      break;
    default: {
      auto byte = static_cast<unsigned char>(c);
      const char escape[] = {'\\', 'u', '0', '0', kHexDigits[byte >> 4], kHexDigits[byte & 0xF]};
      out.append(escape, sizeof escape);
    }
  }
}

// Appends what `write` puts at the end of `out`, at most `most` bytes, with one capacity check; `write`
// returns where it stopped.
template <class Write>
inline void append_at_most(std::string& out, std::size_t most, Write write) {
  const std::size_t size = out.size();
  out.resize_and_overwrite(size + most, [&](char* data, std::size_t) {
    return static_cast<std::size_t>(write(data + size) - data);
  });
}

// The quoted text, after a comma when asked and before a colon when asked. Texts with nothing to escape
// (nearly all) are copied whole; the others in runs between the bytes that need an escape.
void append_string(std::string& out, bool comma, std::string_view text, bool colon) {
  std::size_t at = find_escape(text, 0);
  if (at == text.size()) {
    append_at_most(out, text.size() + 4, [&](char* to) {
      if (comma) *to++ = ',';
      *to++ = '"';
      byte_scan::copy_bytes(to, text.data(), text.size());
      to += text.size();
      *to++ = '"';
      if (colon) *to++ = ':';
      return to;
    });
    return;
  }
  if (comma) out.push_back(',');
  out.push_back('"');
  std::size_t run_begin = 0;
  for (; at < text.size(); at = find_escape(text, at + 1)) {
    out.append(text.data() + run_begin, at - run_begin);
    append_escape(out, text[at]);
    run_begin = at + 1;
  }
  out.append(text.data() + run_begin, text.size() - run_begin);
  out.push_back('"');
  if (colon) out.push_back(':');
}

}  // namespace

void append_json_string(std::string& out, std::string_view text) {
  append_string(out, false, text, false);
}

bool json_string_is_plain(std::string_view text) {
  return find_escape(text, 0) == text.size();
}

// A comma goes before every value and key but the first of its container; nothing is written between
// values at the top level.
bool JsonWriter::take_comma() {
  bool comma = needs_comma_;
  needs_comma_ = depth_ > 0;
  return comma;
}

void JsonWriter::null() {
  append_at_most(out_, 5, [comma = take_comma()](char* to) {
    if (comma) *to++ = ',';
    return put(to, "null");
  });
}

void JsonWriter::boolean(bool value) {
  append_at_most(out_, 6, [comma = take_comma(), value](char* to) {
    if (comma) *to++ = ',';
    return value ? put(to, "true") : put(to, "false");
  });
}

void JsonWriter::unsigned_integer(std::uint64_t value) {
  append_at_most(out_, 24, [comma = take_comma(), value](char* to) {
    if (comma) *to++ = ',';
    return std::to_chars(to, to + 23, value).ptr;
  });
}

void JsonWriter::signed_integer(std::int64_t value) {
  append_at_most(out_, 24, [comma = take_comma(), value](char* to) {
    if (comma) *to++ = ',';
    return std::to_chars(to, to + 23, value).ptr;
  });
}

void JsonWriter::unsigned_128(u128 value) {
  // Written from the last digit backwards; 40 bytes hold 2^128 - 1.
  char buffer[40];
  char* begin = buffer + sizeof buffer;
  do {
    *--begin = static_cast<char>('0' + static_cast<int>(value % 10));
    value /= 10;
  } while (value != 0);
  append_at_most(out_, 41, [comma = take_comma(), begin, &buffer](char* to) {
    if (comma) *to++ = ',';
    return put(to, std::string_view(begin, buffer + sizeof buffer));
  });
}

void JsonWriter::floating(double value) {
  append_at_most(out_, 65, [comma = take_comma(), value](char* to) {
    if (comma) *to++ = ',';
    return put_json_float(to, value);
  });
}

void JsonWriter::string(std::string_view text) {
  append_string(out_, take_comma(), text, false);
}

void JsonWriter::written_value(std::string_view compact_text) {
  if (take_comma()) out_.push_back(',');
  out_.append(compact_text);
}

void JsonWriter::begin_object() {
  append_at_most(out_, 2, [comma = take_comma()](char* to) {
    if (comma) *to++ = ',';
    *to++ = '{';
    return to;
  });
  ++depth_;
  needs_comma_ = false;
}

void JsonWriter::key(std::string_view name) {
  append_string(out_, needs_comma_, name, true);
  // The value that follows takes no comma.
  needs_comma_ = false;
}

void JsonWriter::end_object() {
  --depth_;
  out_.push_back('}');
  needs_comma_ = depth_ > 0;
}

void JsonWriter::begin_array() {
  append_at_most(out_, 2, [comma = take_comma()](char* to) {
    if (comma) *to++ = ',';
    *to++ = '[';
    return to;
  });
  ++depth_;
  needs_comma_ = false;
}

void JsonWriter::end_array() {
  --depth_;
  out_.push_back(']');
  needs_comma_ = depth_ > 0;
}

namespace {

// Walks a value tree in writing order over the tree's own containers (a map's members, a vector's
// elements), iteratively with an explicit stack so that a deep tree cannot exhaust the call stack.
// `visit` has scalar(v), open_object(), open_array(), key(name), close_object() and close_array().
template <class Visitor>
void walk(const JsonValue& root, Visitor& visit) {
  struct Frame {
    bool is_object;
    JsonValue::object_t::const_iterator member;
    JsonValue::object_t::const_iterator members_end;
    const JsonValue* element;
    const JsonValue* elements_end;
  };
  std::vector<Frame> stack;
  auto open_or_visit = [&](const JsonValue& v) {
    if (v.is_object()) {
      const auto& members = v.get_ref<const JsonValue::object_t&>();
      visit.open_object();
      stack.push_back({true, members.begin(), members.end(), nullptr, nullptr});
    } else if (v.is_array()) {
      const auto& elements = v.get_ref<const JsonValue::array_t&>();
      visit.open_array();
      stack.push_back({false, {}, {}, elements.data(), elements.data() + elements.size()});
    } else {
      visit.scalar(v);
    }
  };
  open_or_visit(root);
  while (!stack.empty()) {
    Frame& top = stack.back();
    const JsonValue* next;
    if (top.is_object) {
      if (top.member == top.members_end) {
        stack.pop_back();
        visit.close_object();
        continue;
      }
      visit.key(top.member->first);
      next = &top.member->second;
      ++top.member;
    } else {
      if (top.element == top.elements_end) {
        stack.pop_back();
        visit.close_array();
        continue;
      }
      next = top.element++;
    }
    open_or_visit(*next);  // may grow the stack: `top` is not used after this
  }
}

struct TreeWriter {
  JsonWriter& writer;

  void scalar(const JsonValue& v) {
    switch (v.type()) {
      case JsonValue::value_t::boolean:
        writer.boolean(*v.get_ptr<const JsonValue::boolean_t*>());
        break;
      case JsonValue::value_t::number_unsigned:
        writer.unsigned_integer(*v.get_ptr<const JsonValue::number_unsigned_t*>());
        break;
      case JsonValue::value_t::number_integer:
        writer.signed_integer(*v.get_ptr<const JsonValue::number_integer_t*>());
        break;
      case JsonValue::value_t::number_float:
        writer.floating(*v.get_ptr<const JsonValue::number_float_t*>());
        break;
      case JsonValue::value_t::string:
        writer.string(*v.get_ptr<const JsonValue::string_t*>());
        break;
      default:
        writer.null();  // binary and discarded values never come out of the parser
        break;
    }
  }
  void open_object() { writer.begin_object(); }
  void open_array() { writer.begin_array(); }
  void key(const std::string& name) { writer.key(name); }
  void close_object() { writer.end_object(); }
  void close_array() { writer.end_array(); }
};

// The length of a value's compact text when none of its strings needs an escape, or more: numbers
// count at their longest. Reserving it spares the text the copies and fresh pages of growing by
// doubling, which cost more than this walk.
struct TextBound {
  std::size_t size = 0;

  void scalar(const JsonValue& v) {
    switch (v.type()) {
      case JsonValue::value_t::string:
        size += v.get_ptr<const JsonValue::string_t*>()->size() + 3;
        break;
      case JsonValue::value_t::number_unsigned:
      case JsonValue::value_t::number_integer:
        size += 21;
        break;
      case JsonValue::value_t::number_float:
        size += 25;
        break;
      default:
        size += 6;
        break;
    }
  }
  void open_object() { size += 2; }  // a comma before it, the brace
  void open_array() { size += 2; }
  void key(const std::string& name) { size += name.size() + 3; }
  void close_object() { size += 1; }
  void close_array() { size += 1; }
};

}  // namespace

void JsonWriter::value(const JsonValue& value) {
  TreeWriter visit{*this};
  walk(value, visit);
}

std::string to_compact_text(const JsonValue& value) {
  std::string out;
  TextBound bound;
  walk(value, bound);
  out.reserve(bound.size);
  JsonWriter writer(out);
  writer.value(value);
  return out;
}

}  // namespace velmorant
