/*
 * Turns URL text into a Url and back, following the Standard's state machine, and removes
 * credentials from URL text. parse_url repairs UTF-8, trims C0 controls and spaces, drops tabs and
 * newlines, then runs UrlParser. UrlParser moves a signed pointer over the bytes and writes each
 * component straight into the target Url, sharing one buffer_ between states. A state that rewinds
 * the pointer with --pointer_ makes the next state read the same byte again. The Url getters
 * serialise the stored parts, and the setters rerun the parser on one component by starting it in
 * a fixed state.
 */
#include "support/url.hpp"

#include <array>

#include "support/return_if_error.hpp"
#include "support/text.hpp"
#include "support/url_encoding.hpp"
#include "support/url_host.hpp"

namespace velmorant {

using url_detail::append_percent_encoded;
using url_detail::ascii_lower;
using url_detail::EncodeSet;
using url_detail::is_ascii_alpha;
using url_detail::is_ascii_digit;

namespace {

// The parser's states; step() calls the method of the same name for the current one.
enum class State {
  scheme_start,
  scheme,
  no_scheme,
  special_relative_or_authority,
  path_or_authority,
  relative,
  relative_slash,
  special_authority_slashes,
  special_authority_ignore_slashes,
  authority,
  host,
  port,
  file,
  file_slash,
  file_host,
  path_start,
  path,
  opaque_path,
  query,
  fragment,
};

// A scheme that is parsed as special; file has no default port.
struct SpecialScheme {
  std::string_view name;
  std::optional<std::uint16_t> default_port;
};

constexpr std::array<SpecialScheme, 6> kSpecialSchemes{{
    {"ftp", 21},
    {"file", std::nullopt},
    {"http", 80},
    {"https", 443},
    {"ws", 80},
    {"wss", 443},
}};

// Exact, case-sensitive match; the parser has already lowercased the scheme. An empty scheme,
// before one is read, is not special.
bool is_special_scheme(std::string_view scheme) {
  for (const auto& special : kSpecialSchemes) {
    if (special.name == scheme) return true;
  }
  return false;
}

// Gives nullopt both for non-special schemes and for file, so no port ever counts as default for
// them.
std::optional<std::uint16_t> default_port(std::string_view scheme) {
  for (const auto& special : kSpecialSchemes) {
    if (special.name == scheme) return special.default_port;
  }
  return std::nullopt;
}

// The unsigned cast keeps bytes 0x80 and above out, so only 0x00 through 0x20 match.
bool is_c0_control_or_space(char c) {
  return static_cast<unsigned char>(c) <= 0x20;
}
bool is_tab_or_newline(char c) {
  return c == '\t' || c == '\n' || c == '\r';
}

// Trims both ends only; "  a b  " becomes "a b".
std::string_view strip_c0_control_or_space(std::string_view input) {
  while (!input.empty() && is_c0_control_or_space(input.front())) input.remove_prefix(1);
  while (!input.empty() && is_c0_control_or_space(input.back())) input.remove_suffix(1);
  return input;
}

std::string remove_tab_and_newline(std::string_view input) {
  std::string out;
  out.reserve(input.size());
  for (char c : input) {
    if (!is_tab_or_newline(c)) out += c;
  }
  return out;
}

// Exactly two bytes: "C|" and "c:" match, but "C:/" does not.
bool is_windows_drive_letter(std::string_view text) {
  return text.size() == 2 && is_ascii_alpha(text[0]) && (text[1] == ':' || text[1] == '|');
}

bool is_normalized_windows_drive_letter(std::string_view text) {
  return is_windows_drive_letter(text) && text[1] == ':';
}

// The drive letter must end the text or be followed by a separator: "c:/x" and "c:" match, "c:x"
// does not.
bool starts_with_windows_drive_letter(std::string_view text) {
  if (text.size() < 2 || !is_windows_drive_letter(text.substr(0, 2))) return false;
  if (text.size() == 2) return true;
  char third = text[2];
  return third == '/' || third == '\\' || third == '?' || third == '#';
}

// Lowercasing makes both "%2E" and "%2e" count as ".".
bool is_single_dot_segment(std::string_view segment) {
  return segment == "." || ascii_lowercase(segment) == "%2e";
}

// Accepts every mix of "." and "%2e" in either case, for example ".%2E".
bool is_double_dot_segment(std::string_view segment) {
  std::string lower = ascii_lowercase(segment);
  return lower == ".." || lower == ".%2e" || lower == "%2e." || lower == "%2e%2e";
}

}  // namespace

// The basic URL parser, run over input without tabs and newlines. A state override is used only by the
// setters, for the path start, query and fragment states.
class UrlParser {
 public:
  // Writes into url in place, so a failed run can leave it partly filled. base may be null. With
  // an override, parsing begins in that state rather than scheme_start.
  UrlParser(std::string input, const Url* base, Url& url, std::optional<State> state_override)
      : input_(std::move(input)),
        base_(base),
        url_(url),
        state_override_(state_override),
        state_(state_override.value_or(State::scheme_start)) {}

  // Each byte is stepped, and then one more step runs at EOF with pointer_ equal to the size. If
  // that EOF step rewinds, the loop steps again at EOF in the new state. Empty input gets exactly
  // one step.
  std::expected<void, UrlParseError> run() {
    for (;; ++pointer_) {
      auto outcome = step();
      if (!outcome) return outcome;
      if (pointer_ >= static_cast<std::ptrdiff_t>(input_.size())) return {};
    }
  }

 private:
  // -1 cannot collide with a byte, because c() widens bytes to 0..255.
  static constexpr int kEof = -1;

  // Out of range includes pointer_ == -1, which scheme() sets to restart the input.
  int c() const {
    return pointer_ >= 0 && pointer_ < static_cast<std::ptrdiff_t>(input_.size())
               ? static_cast<unsigned char>(input_[static_cast<std::size_t>(pointer_)])
               : kEof;
  }
  // The bytes after the current one; empty at or past the last byte.
  std::string_view remaining() const {
    std::size_t next = static_cast<std::size_t>(pointer_ + 1);
    return next <= input_.size() ? std::string_view(input_).substr(next) : std::string_view{};
  }
  // From the current byte on; -1 counts as 0.
  std::string_view rest_from_pointer() const {
    std::size_t at = static_cast<std::size_t>(pointer_ < 0 ? 0 : pointer_);
    return at <= input_.size() ? std::string_view(input_).substr(at) : std::string_view{};
  }
  // Follows url_.scheme_, which can change during parsing, for example when relative() copies the
  // base scheme.
  bool special() const { return is_special_scheme(url_.scheme_); }
  bool special_backslash() const { return special() && c() == '\\'; }
  static std::unexpected<UrlParseError> failure(std::string reason) {
    return std::unexpected(UrlParseError{std::move(reason)});
  }

  // A file path that is just ["C:"] keeps its drive letter, so ".." cannot climb above it.
  void shorten_path() {
    if (url_.scheme_ == "file" && url_.path_.size() == 1 && is_normalized_windows_drive_letter(url_.path_[0]))
      return;
    if (!url_.path_.empty()) url_.path_.pop_back();
  }

  std::expected<void, UrlParseError> step() {
    switch (state_) {
      case State::scheme_start:
        return scheme_start();
      case State::scheme:
        return scheme();
      case State::no_scheme:
        return no_scheme();
      case State::special_relative_or_authority:
        return special_relative_or_authority();
      case State::path_or_authority:
        return path_or_authority();
      case State::relative:
        return relative();
      case State::relative_slash:
        return relative_slash();
      case State::special_authority_slashes:
        return special_authority_slashes();
      case State::special_authority_ignore_slashes:
        return special_authority_ignore_slashes();
      case State::authority:
        return authority();
      case State::host:
        return host();
      case State::port:
        return port();
      case State::file:
        return file();
      case State::file_slash:
        return file_slash();
      case State::file_host:
        return file_host();
      case State::path_start:
        return path_start();
      case State::path:
        return path();
      case State::opaque_path:
        return opaque_path();
      case State::query:
        return query();
      case State::fragment:
        return fragment();
    }
    return failure("unknown state");
  }

  // A non-letter rewinds so that no_scheme reads the same first byte.
  std::expected<void, UrlParseError> scheme_start() {
    if (c() != kEof && is_ascii_alpha(static_cast<char>(c()))) {
      buffer_ += ascii_lower(static_cast<char>(c()));
      state_ = State::scheme;
    } else {
      state_ = State::no_scheme;
      --pointer_;
    }
    return {};
  }

  // Letters, digits and "+-." extend the scheme. A ':' decides it. Any other byte means the text
  // had no scheme, so the parse restarts from byte 0 in no_scheme; the loop's increment turns
  // pointer_ -1 into 0.
  std::expected<void, UrlParseError> scheme() {
    int ch = c();
    if (ch != kEof && (is_ascii_alpha(static_cast<char>(ch)) || is_ascii_digit(static_cast<char>(ch)) ||
                       ch == '+' || ch == '-' || ch == '.')) {
      buffer_ += ascii_lower(static_cast<char>(ch));
    } else if (ch == ':') {
      // The moved-from buffer is cleared so the next state starts from empty.
      url_.scheme_ = std::move(buffer_);
      buffer_.clear();
      if (url_.scheme_ == "file") {
        state_ = State::file;
      } else if (special() && base_ != nullptr && base_->scheme_ == url_.scheme_) {
        state_ = State::special_relative_or_authority;
      } else if (special()) {
        state_ = State::special_authority_slashes;
      } else if (remaining().starts_with('/')) {
        state_ = State::path_or_authority;
        ++pointer_;
      } else {
        // An empty but present opaque path marks the URL as opaque from this point on.
        url_.opaque_path_ = std::string();
        state_ = State::opaque_path;
      }
    } else {
      buffer_.clear();
      state_ = State::no_scheme;
      pointer_ = -1;
    }
    return {};
  }

  // A base with an opaque path can only take a lone fragment, such as "#f"; any other input fails.
  std::expected<void, UrlParseError> no_scheme() {
    if (base_ == nullptr || (base_->has_opaque_path() && c() != '#')) return failure("missing scheme");
    if (base_->has_opaque_path() && c() == '#') {
      url_.scheme_ = base_->scheme_;
      url_.opaque_path_ = base_->opaque_path_;
      url_.query_ = base_->query_;
      url_.fragment_ = std::string();
      state_ = State::fragment;
    } else if (base_->scheme_ != "file") {
      state_ = State::relative;
      --pointer_;
    } else {
      state_ = State::file;
      --pointer_;
    }
    return {};
  }

  // A "//" skips both slashes; anything else is resolved against the base.
  std::expected<void, UrlParseError> special_relative_or_authority() {
    if (c() == '/' && remaining().starts_with('/')) {
      state_ = State::special_authority_ignore_slashes;
      ++pointer_;
    } else {
      state_ = State::relative;
      --pointer_;
    }
    return {};
  }

  std::expected<void, UrlParseError> path_or_authority() {
    if (c() == '/') {
      state_ = State::authority;
    } else {
      state_ = State::path;
      --pointer_;
    }
    return {};
  }

  // Expects base_ to be non-null; only states reached with a base call it.
  void copy_base_authority() {
    url_.username_ = base_->username_;
    url_.password_ = base_->password_;
    url_.host_ = base_->host_;
    url_.port_ = base_->port_;
  }

  std::expected<void, UrlParseError> relative() {
    url_.scheme_ = base_->scheme_;
    if (c() == '/' || special_backslash()) {
      state_ = State::relative_slash;
      return {};
    }
    copy_base_authority();
    url_.path_ = base_->path_;
    url_.query_ = base_->query_;
    if (c() == '?') {
      url_.query_ = std::string();
      state_ = State::query;
    } else if (c() == '#') {
      url_.fragment_ = std::string();
      state_ = State::fragment;
    } else if (c() != kEof) {
      url_.query_.reset();
      shorten_path();
      state_ = State::path;
      --pointer_;
    }
    return {};
  }

  // After one slash, a second slash (or '\' for special schemes) starts an authority; otherwise
  // the base authority is kept and the rest is a path.
  std::expected<void, UrlParseError> relative_slash() {
    if (special() && (c() == '/' || c() == '\\')) {
      state_ = State::special_authority_ignore_slashes;
    } else if (c() == '/') {
      state_ = State::authority;
    } else {
      copy_base_authority();
      state_ = State::path;
      --pointer_;
    }
    return {};
  }

  // Consumes "//" when present. Otherwise it rewinds, and the next state skips whatever slashes or
  // backslashes are there.
  std::expected<void, UrlParseError> special_authority_slashes() {
    state_ = State::special_authority_ignore_slashes;
    if (c() == '/' && remaining().starts_with('/')) {
      ++pointer_;
    } else {
      --pointer_;
    }
    return {};
  }

  // Slashes and backslashes are skipped for special schemes whatever their count.
  std::expected<void, UrlParseError> special_authority_ignore_slashes() {
    if (c() != '/' && c() != '\\') {
      state_ = State::authority;
      --pointer_;
    }
    return {};
  }

  // The buffer holds the text since the last '@'. A later '@' means the earlier one belonged to
  // the credentials, so "%40" is put back in front; '%' is outside the userinfo set and is kept as
  // is. The first ':' over all calls splits user from password: "a:b@c@h" gives user "a" and
  // password "b%40c".
  void take_userinfo() {
    if (at_sign_seen_) buffer_.insert(0, "%40");
    at_sign_seen_ = true;
    for (char ch : buffer_) {
      if (ch == ':' && !password_token_seen_) {
        password_token_seen_ = true;
        continue;
      }
      append_percent_encoded(password_token_seen_ ? url_.password_ : url_.username_, std::string_view(&ch, 1),
                             EncodeSet::userinfo);
    }
    buffer_.clear();
  }

  // Only the last '@' ends userinfo. At a terminator the pointer moves back by the buffer length
  // plus one, so the host state re-reads the host text from its start: for "h:8/" it goes back 4,
  // and the loop's increment lands on 'h'.
  std::expected<void, UrlParseError> authority() {
    int ch = c();
    if (ch == '@') {
      take_userinfo();
    } else if (ch == kEof || ch == '/' || ch == '?' || ch == '#' || special_backslash()) {
      if (at_sign_seen_ && buffer_.empty()) return failure("missing host after credentials");
      pointer_ -= static_cast<std::ptrdiff_t>(buffer_.size()) + 1;
      buffer_.clear();
      state_ = State::host;
    } else {
      buffer_ += static_cast<char>(ch);
    }
    return {};
  }

  // The second argument is set for non-special schemes.
  std::expected<void, UrlParseError> set_host_from_buffer() {
    auto host = url_detail::parse_host(buffer_, !special());
    if (!host) return failure(host.error());
    url_.host_ = std::move(*host);
    buffer_.clear();
    return {};
  }

  // A ':' inside brackets stays part of the host, so "[::1]:80" splits only at the last ':'. An
  // empty host at a terminator fails only for special schemes; a ':' with an empty host always
  // fails.
  std::expected<void, UrlParseError> host() {
    int ch = c();
    if (ch == ':' && !inside_brackets_) {
      if (buffer_.empty()) return failure("missing host");
      VELMORANT_RETURN_IF_ERROR(set_host_from_buffer());
      state_ = State::port;
    } else if (ch == kEof || ch == '/' || ch == '?' || ch == '#' || special_backslash()) {
      --pointer_;
      if (special() && buffer_.empty()) return failure("missing host");
      VELMORANT_RETURN_IF_ERROR(set_host_from_buffer());
      state_ = State::path_start;
    } else {
      if (ch == '[') inside_brackets_ = true;
      if (ch == ']') inside_brackets_ = false;
      buffer_ += static_cast<char>(ch);
    }
    return {};
  }

  // Digits gather in the buffer, and any other byte before a terminator fails, as in "h:8a". An
  // empty port such as "h:/" leaves the port unset.
  std::expected<void, UrlParseError> port() {
    int ch = c();
    if (ch != kEof && is_ascii_digit(static_cast<char>(ch))) {
      buffer_ += static_cast<char>(ch);
    } else if (ch == kEof || ch == '/' || ch == '?' || ch == '#' || special_backslash()) {
      if (!buffer_.empty()) {
        unsigned long value = 0;
        for (char digit : buffer_) {
          value = value * 10 + static_cast<unsigned long>(digit - '0');
          // Checked after each digit so the value cannot grow large: "65536" fails on its last
          // digit.
          if (value > 65535) return failure("port out of range");
        }
        auto port = static_cast<std::uint16_t>(value);
        if (default_port(url_.scheme_) == port) {
          url_.port_.reset();
        } else {
          url_.port_ = port;
        }
        buffer_.clear();
      }
      state_ = State::path_start;
      --pointer_;
    } else {
      return failure("invalid port");
    }
    return {};
  }

  std::expected<void, UrlParseError> file() {
    url_.scheme_ = "file";
    url_.host_ = std::string();
    int ch = c();
    if (ch == '/' || ch == '\\') {
      state_ = State::file_slash;
    } else if (base_ != nullptr && base_->scheme_ == "file") {
      url_.host_ = base_->host_;
      url_.path_ = base_->path_;
      url_.query_ = base_->query_;
      if (ch == '?') {
        url_.query_ = std::string();
        state_ = State::query;
      } else if (ch == '#') {
        url_.fragment_ = std::string();
        state_ = State::fragment;
      } else if (ch != kEof) {
        url_.query_.reset();
        if (!starts_with_windows_drive_letter(rest_from_pointer())) {
          shorten_path();
        } else {
          url_.path_.clear();
        }
        state_ = State::path;
        --pointer_;
      }
    } else {
      state_ = State::path;
      --pointer_;
    }
    return {};
  }

  std::expected<void, UrlParseError> file_slash() {
    int ch = c();
    if (ch == '/' || ch == '\\') {
      state_ = State::file_host;
    } else {
      if (base_ != nullptr && base_->scheme_ == "file") {
        url_.host_ = base_->host_;
        if (!starts_with_windows_drive_letter(rest_from_pointer()) && !base_->path_.empty() &&
            is_normalized_windows_drive_letter(base_->path_[0])) {
          url_.path_.push_back(base_->path_[0]);
        }
      }
      state_ = State::path;
      --pointer_;
    }
    return {};
  }

  std::expected<void, UrlParseError> file_host() {
    int ch = c();
    if (ch == kEof || ch == '/' || ch == '\\' || ch == '?' || ch == '#') {
      --pointer_;
      if (!state_override_ && is_windows_drive_letter(buffer_)) {
        // The drive letter stays in the buffer and becomes the first path segment.
        state_ = State::path;
      } else if (buffer_.empty()) {
        url_.host_ = std::string();
        state_ = State::path_start;
      } else {
        auto host = url_detail::parse_host(buffer_, false);
        if (!host) return failure(host.error());
        if (*host == "localhost") host->clear();
        url_.host_ = std::move(*host);
        buffer_.clear();
        state_ = State::path_start;
      }
    } else {
      buffer_ += static_cast<char>(ch);
    }
    return {};
  }

  // For special schemes a leading '/' or '\' is taken as the separator. Under an override, '?' and
  // '#' are path bytes, and an empty path on a URL without a host becomes one empty segment.
  std::expected<void, UrlParseError> path_start() {
    int ch = c();
    if (special()) {
      state_ = State::path;
      if (ch != '/' && ch != '\\') --pointer_;
    } else if (!state_override_ && ch == '?') {
      url_.query_ = std::string();
      state_ = State::query;
    } else if (!state_override_ && ch == '#') {
      url_.fragment_ = std::string();
      state_ = State::fragment;
    } else if (ch != kEof) {
      state_ = State::path;
      if (ch != '/') --pointer_;
    } else if (state_override_ && !url_.host_) {
      url_.path_.emplace_back();
    }
    return {};
  }

  // Segments are built in buffer_ and stored at each separator or end. Dot segments are recognised
  // after encoding, which leaves '%' as is, so "%2e" is caught. "/a/./b" stores nothing for ".",
  // while a final "." stores an empty segment: "/a/." becomes "/a/".
  std::expected<void, UrlParseError> path() {
    int ch = c();
    bool slash = ch == '/' || special_backslash();
    if (ch == kEof || slash || (!state_override_ && (ch == '?' || ch == '#'))) {
      if (is_double_dot_segment(buffer_)) {
        // A final ".." leaves an empty last segment ("/a/.." is "/"), for non-special URLs too.
        shorten_path();
        if (!slash) url_.path_.emplace_back();
      } else if (is_single_dot_segment(buffer_) && !slash) {
        url_.path_.emplace_back();
      } else if (!is_single_dot_segment(buffer_)) {
        // Only a file URL's first segment is normalised: "C|" becomes "C:".
        if (url_.scheme_ == "file" && url_.path_.empty() && is_windows_drive_letter(buffer_))
          buffer_[1] = ':';
        url_.path_.push_back(std::move(buffer_));
      }
      buffer_.clear();
      if (ch == '?') {
        url_.query_ = std::string();
        state_ = State::query;
      } else if (ch == '#') {
        url_.fragment_ = std::string();
        state_ = State::fragment;
      }
    } else {
      char byte = static_cast<char>(ch);
      append_percent_encoded(buffer_, std::string_view(&byte, 1), EncodeSet::path);
    }
    return {};
  }

  // Bytes are copied with only controls and non-ASCII encoded. At EOF nothing is added.
  std::expected<void, UrlParseError> opaque_path() {
    int ch = c();
    if (ch == '?') {
      url_.query_ = std::string();
      state_ = State::query;
    } else if (ch == '#') {
      url_.fragment_ = std::string();
      state_ = State::fragment;
    } else if (ch == ' ' && (remaining().starts_with('?') || remaining().starts_with('#'))) {
      // Written encoded, so that removing the query or fragment later cannot leave a blank at the end.
      *url_.opaque_path_ += "%20";
    } else if (ch != kEof) {
      char byte = static_cast<char>(ch);
      append_percent_encoded(*url_.opaque_path_, std::string_view(&byte, 1), EncodeSet::c0_control);
    }
    return {};
  }

  // Bytes gather raw and are encoded once, at '#' or EOF. Special schemes also encode '\''. Under
  // an override, '#' is an ordinary query byte.
  std::expected<void, UrlParseError> query() {
    int ch = c();
    if ((!state_override_ && ch == '#') || ch == kEof) {
      if (!url_.query_) url_.query_ = std::string();
      append_percent_encoded(*url_.query_, buffer_, special() ? EncodeSet::special_query : EncodeSet::query);
      buffer_.clear();
      if (ch == '#') {
        url_.fragment_ = std::string();
        state_ = State::fragment;
      }
    } else {
      buffer_ += static_cast<char>(ch);
    }
    return {};
  }

  // Encodes each byte as it comes. The present-but-empty fragment set by the caller or by an
  // earlier state is kept even when no bytes follow.
  std::expected<void, UrlParseError> fragment() {
    int ch = c();
    if (ch != kEof) {
      char byte = static_cast<char>(ch);
      if (!url_.fragment_) url_.fragment_ = std::string();
      append_percent_encoded(*url_.fragment_, std::string_view(&byte, 1), EncodeSet::fragment);
    }
    return {};
  }

  // An owned, cleaned copy of the input, indexed by pointer_.
  std::string input_;
  // Borrowed and may be null; must outlive the parse.
  const Url* base_;
  // The Url being filled; it is written directly, not copied at the end.
  Url& url_;
  std::optional<State> state_override_;
  State state_;
  // Signed so that it can sit at -1 after a restart or rewind before byte 0.
  std::ptrdiff_t pointer_ = 0;
  // Shared by the scheme, authority, host, port, file-host, path and query states; each clears it
  // when it hands the text on.
  std::string buffer_;
  // These persist across '@' signs, so repeated credentials accumulate rather than restart.
  bool at_sign_seen_ = false;
  bool inside_brackets_ = false;
  bool password_token_seen_ = false;
};

// The Url is returned only when the run succeeds; on failure the partly filled one is discarded.
std::expected<Url, UrlParseError> parse_url(std::string_view input, const Url* base) {
  // The Standard works on scalar values; ill-formed UTF-8 becomes U+FFFD first.
  std::string text = remove_tab_and_newline(strip_c0_control_or_space(utf8_lossy(input)));
  Url url;
  UrlParser parser(std::move(text), base, url, std::nullopt);
  VELMORANT_RETURN_IF_ERROR(parser.run());
  return url;
}

// With no host, a path that starts with an empty segment is prefixed "/." so that it cannot be
// read back as an authority: path ["", "x"] gives "scheme:/.//x". The password and its ':' appear
// only when the password is non-empty.
std::string Url::href() const {
  std::string out = protocol();
  if (host_) {
    out += "//";
    if (!username_.empty() || !password_.empty()) {
      out += username_;
      if (!password_.empty()) out += ":" + password_;
      out += '@';
    }
    out += host();
  } else if (!opaque_path_ && path_.size() > 1 && path_[0].empty()) {
    out += "/.";
  }
  out += pathname();
  if (query_) out += "?" + *query_;
  if (fragment_) out += "#" + *fragment_;
  return out;
}

std::string Url::protocol() const {
  return scheme_ + ":";
}

// Adds ":port" only when a non-default port was stored.
std::string Url::host() const {
  if (!host_) return "";
  if (!port_) return *host_;
  return *host_ + ":" + std::to_string(*port_);
}

std::string Url::hostname() const {
  return host_.value_or("");
}

std::string Url::port() const {
  return port_ ? std::to_string(*port_) : "";
}

// An empty segment list serialises as "".
std::string Url::pathname() const {
  if (opaque_path_) return *opaque_path_;
  std::string out;
  for (const auto& segment : path_) out += "/" + segment;
  return out;
}

// An empty but present query gives "", the same as no query; query() tells the two apart.
std::string Url::search() const {
  return query_ && !query_->empty() ? "?" + *query_ : "";
}

std::string Url::hash() const {
  return fragment_ && !fragment_->empty() ? "#" + *fragment_ : "";
}

// Unlike parse_url, it does not trim C0 controls or spaces. The path_start and path states never
// fail under an override, so the ignored result is always success.
void Url::set_pathname(std::string_view pathname) {
  if (opaque_path_) return;
  path_.clear();
  UrlParser parser(remove_tab_and_newline(utf8_lossy(pathname)), nullptr, *this, State::path_start);
  (void)parser.run();
}

// An empty text removes the query, while "?" alone leaves an empty one. The query is reset to
// empty first so that the old text is replaced rather than appended to.
void Url::set_search(std::string_view search) {
  if (search.empty()) {
    query_.reset();
    return;
  }
  if (search.front() == '?') search.remove_prefix(1);
  query_ = std::string();
  UrlParser parser(remove_tab_and_newline(utf8_lossy(search)), nullptr, *this, State::query);
  (void)parser.run();
}

// Works like set_search, for the fragment.
void Url::set_hash(std::string_view hash) {
  if (hash.empty()) {
    fragment_.reset();
    return;
  }
  if (hash.front() == '#') hash.remove_prefix(1);
  fragment_ = std::string();
  UrlParser parser(remove_tab_and_newline(utf8_lossy(hash)), nullptr, *this, State::fragment);
  (void)parser.run();
}

namespace {

// The bytes that the parser reads, each with its place in the text it was given: the leading C0 controls
// and spaces and every tab and newline are left out.
struct BytesAsRead {
  // The kept bytes, so the scanners below read what the parser reads.
  std::string bytes;
  // places[i] is the index in the given text of bytes[i], which lets cut points map back across
  // the removed tabs and newlines.
  std::vector<std::size_t> places;
};

// Trailing controls stay, and bytes are not UTF-8-repaired, so every kept byte maps one-to-one to
// a place in the given text.
BytesAsRead bytes_as_read(std::string_view text) {
  BytesAsRead read;
  std::size_t at = 0;
  while (at < text.size() && is_c0_control_or_space(text[at])) ++at;
  for (; at < text.size(); ++at) {
    if (is_tab_or_newline(text[at])) continue;
    read.bytes += text[at];
    read.places.push_back(at);
  }
  return read;
}

// The scheme of a leading "scheme:", in lower case; none when the text does not start with one.
std::optional<std::string> leading_scheme(std::string_view bytes) {
  // "Http:x" gives "http". A leading digit, a disallowed byte before the ':', or no ':' at all
  // gives none.
  if (bytes.empty() || !is_ascii_alpha(bytes.front())) return std::nullopt;
  std::string scheme;
  for (char c : bytes) {
    if (c == ':') return scheme;
    if (!is_ascii_alpha(c) && !is_ascii_digit(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
    scheme += ascii_lower(c);
  }
  return std::nullopt;
}

// Where a user name and password may lie, as positions in the bytes as read.
struct CredentialRegion {
  // Half-open: [begin, end) in BytesAsRead::bytes.
  std::size_t begin = 0;
  std::size_t end = 0;
};

// The authority as the parser reads it in a URL that has one: after the scheme's ":" and every "/" and
// "\" that follow a special scheme, or after the "//" of any other; up to the first "/", "?" or "#", or
// "\" in a special scheme.
CredentialRegion authority_of(std::string_view bytes, const std::string& scheme) {
  const bool special = is_special_scheme(scheme);
  std::size_t begin = scheme.size() + 1;
  if (special) {
    while (begin < bytes.size() && (bytes[begin] == '/' || bytes[begin] == '\\')) ++begin;
  } else {
    begin += 2;
  }
  const std::size_t end = bytes.find_first_of(special ? "/?#\\" : "/?#", begin);
  return {begin, end == std::string_view::npos ? bytes.size() : end};
}

// Where a text without an authority that the parser reads may still hold a user name and password that a
// careless setting put there: after a scheme and the slashes or backslashes that follow it, the rest of
// the text; otherwise the text up to its first "?" or "#".
CredentialRegion suspected_credentials(std::string_view bytes) {
  // "foo:/u:p@h" parses without a host. The scheme and its one slash are passed over, and the
  // whole rest, "u:p@h", is suspect.
  if (const auto scheme = leading_scheme(bytes)) {
    std::size_t begin = scheme->size() + 1;
    const std::size_t slashes = begin;
    while (begin < bytes.size() && (bytes[begin] == '/' || bytes[begin] == '\\')) ++begin;
    // A scheme with no slashes after it falls through to the whole-text rule below.
    if (begin > slashes) return {begin, bytes.size()};
  }
  const std::size_t end = bytes.find_first_of("?#");
  return {0, end == std::string_view::npos ? bytes.size() : end};
}

}  // namespace

std::string url_without_credentials(std::string_view url) {
  const BytesAsRead read = bytes_as_read(url);
  // Parsed without a base, so relative text never gets a host.
  const auto parsed = parse_url(url);
  if (parsed && parsed->scheme() == "file") return std::string(url);  // a file URL takes no credentials
  const CredentialRegion region = parsed && parsed->has_host() ? authority_of(read.bytes, parsed->scheme())
                                                               : suspected_credentials(read.bytes);
  // An empty region has nothing to remove.
  if (region.begin >= region.end) return std::string(url);
  // at is counted from region.begin, hence places[region.begin + at] below.
  const std::size_t at =
      std::string_view(read.bytes).substr(region.begin, region.end - region.begin).rfind('@');
  if (at == std::string_view::npos) return std::string(url);
  // Everything from the region's first byte to its last "@" goes, the tabs and newlines among them too.
  std::string text(url.substr(0, read.places[region.begin]));
  text += url.substr(read.places[region.begin + at] + 1);
  return text;
}

}  // namespace velmorant
