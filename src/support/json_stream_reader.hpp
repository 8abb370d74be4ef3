#pragma once

// A streaming JSON tokenizer: a cursor over the bytes that reads one token at a time, so a reader can take
// the values straight into its records without building a tree first. Every step answers false after
// recording the first failure; later failures (of the closing steps that still run) are dropped. The
// failure names the line and the column where reading stopped, with short syntax messages ("EOF while
// parsing a value", "expected `,` or `}`", ...).

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "support/json_value.hpp"

namespace velmorant {

struct JsonStreamError {
  std::string message;
  std::size_t line = 1;
  std::size_t column = 0;

  // "<message> at line <L> column <C>".
  std::string display_text() const;
};

// A number as written: without fraction or exponent and within 64 bits it stays an integer.
struct JsonNumber {
  enum class Kind { unsigned_integer, negative_integer, floating } kind = Kind::unsigned_integer;
  std::uint64_t unsigned_value = 0;
  std::int64_t negative_value = 0;
  double float_value = 0;

  JsonValue to_value() const;
};

// The value that starts at the cursor: a scalar read whole, or the bracket of an array or object, which
// is left unread for the reader of its contents.
struct JsonToken {
  enum class Kind { null, boolean, string, number, array, object } kind = Kind::null;
  bool boolean = false;
  std::string text;  // a string's text, unless it was only skipped
  JsonNumber number;

  bool is_container() const { return kind == Kind::array || kind == Kind::object; }
  // The token as a value, a container as an empty one: what reading messages name as found.
  JsonValue found() const;
};

class JsonStreamReader {
 public:
  // Arrays and objects read with container() may nest `max_depth` deep; skipped values have no limit.
  JsonStreamReader(std::string_view bytes, int max_depth) : bytes_(bytes), remaining_depth_(max_depth + 1) {}

  // How many bytes have been read: where the cursor stands.
  std::size_t offset() const { return index_; }

  // The byte at the cursor.
  std::optional<unsigned char> peek() const {
    if (index_ < bytes_.size()) return static_cast<unsigned char>(bytes_[index_]);
    return std::nullopt;
  }

  // ---- Failures

  // At the bytes read so far plus the byte looked at.
  bool peek_error(std::string_view message) { return fail(message, std::min(bytes_.size(), index_ + 1)); }
  // A record-level failure whose position is fixed when its record's reading ends.
  bool unpositioned(std::string_view message);
  JsonStreamError take_error() const;

  // ---- Tokens

  // The next value's token, after any white space. Without `keep_text` a string's escapes are checked but
  // its bytes are neither kept nor checked for UTF-8.
  bool next_token(JsonToken& out, bool keep_text = true);

  // Any value into a tree, at most as deep as the document's remaining depth: the one whose token was just
  // read, or the next one.
  bool value(JsonToken& token, JsonValue& out);
  bool value(JsonValue& out);

  // Skips one well-formed value of any depth, without building it.
  bool skip_value();

  // ---- Containers

  // Reads the array or object whose bracket is the token just read: `contents` reads what stands between
  // the brackets, then the closing bracket must follow.
  template <class Contents>
  bool container(Contents&& contents) {
    bool array = peek() == '[';
    if (!enter()) return false;
    eat();
    bool ok = contents();
    leave();
    ok = (array ? end_array() : end_object()) && ok;
    if (!ok) fix_position();
    return ok;
  }

  // Each element of the array being read: `element()` reads one.
  template <class Element>
  bool elements(Element&& element) {
    bool first = true;
    while (true) {
      bool more = false;
      if (!next_element(first, more)) return false;
      if (!more) return true;
      if (!element()) return false;
    }
  }

  // Each member of the object being read: `member(key)` is called after the key and reads the colon and the
  // value itself, so that a failure about the key stands before the colon.
  template <class Member>
  bool members(Member&& member) {
    bool first = true;
    std::string key;
    while (true) {
      bool more = false;
      if (!next_key(first, more, key)) return false;
      if (!more) return true;
      if (!member(key)) return false;
    }
  }

  // Before each element of the array being read: true with `more` set when an element follows.
  bool next_element(bool& first, bool& more);
  bool colon();
  bool end_document();

 private:
  struct Failure {
    std::string message;
    std::optional<std::size_t> index;
  };

  void eat() { ++index_; }
  std::optional<unsigned char> skip_whitespace();
  std::optional<unsigned char> next() {
    auto c = peek();
    if (c) ++index_;
    return c;
  }
  // At the bytes read so far.
  bool error(std::string_view message) { return fail(message, index_); }
  bool fail(std::string_view message, std::size_t index);
  void fix_position() {
    if (failure_ && !failure_->index) failure_->index = std::min(bytes_.size(), index_ + 1);
  }

  bool enter();
  void leave() { ++remaining_depth_; }

  enum class Step { item, close, failed };
  Step next_item(bool& first, unsigned char close);
  bool next_key(bool& first, bool& more, std::string& key);
  bool end_array();
  bool end_object();

  bool ident(std::string_view rest);
  bool string(std::string* out);
  bool escape(std::string* out);
  bool hex_escape(std::uint32_t& value);
  bool unicode_escape(std::string* out);
  bool number(bool positive, JsonNumber& out);
  bool float_value(std::string_view text, JsonNumber& out);

  std::string_view bytes_;
  std::size_t index_ = 0;
  int remaining_depth_;
  std::optional<Failure> failure_;
};

}  // namespace velmorant
