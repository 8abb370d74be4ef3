#pragma once

// A URL parser after the WHATWG URL Standard, with the serialiser and the few setters the system uses.
// Failures are values; any bytes may be given.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmorant {

struct UrlParseError {
  std::string reason;  // a short text naming the failure, such as "invalid host"
};

class Url {
 public:
  // Components as the Standard's getters give them: protocol() is "https:", search() is "" or "?q",
  // hash() is "" or "#f", host() includes ":port" when there is a port.
  std::string href() const;
  std::string protocol() const;
  const std::string& scheme() const { return scheme_; }
  const std::string& username() const { return username_; }
  const std::string& password() const { return password_; }
  std::string host() const;
  std::string hostname() const;
  std::string port() const;
  std::string pathname() const;
  std::string search() const;
  std::string hash() const;

  bool has_host() const { return host_.has_value(); }
  // The query and fragment without their "?" / "#", none when absent (an empty one is present).
  const std::optional<std::string>& query() const { return query_; }
  const std::optional<std::string>& fragment() const { return fragment_; }
  bool has_opaque_path() const { return opaque_path_.has_value(); }

  // The pathname setter: ignored for URLs with an opaque path.
  void set_pathname(std::string_view pathname);
  void set_search(std::string_view search);
  void set_hash(std::string_view hash);

  friend std::expected<Url, UrlParseError> parse_url(std::string_view input, const Url* base);
  friend class UrlParser;

 private:
  std::string scheme_;
  std::string username_;
  std::string password_;
  std::optional<std::string> host_;  // serialised host
  std::optional<std::uint16_t> port_;
  std::optional<std::string> opaque_path_;
  std::vector<std::string> path_;
  std::optional<std::string> query_;
  std::optional<std::string> fragment_;
};

std::expected<Url, UrlParseError> parse_url(std::string_view input, const Url* base = nullptr);

// application/x-www-form-urlencoded parsing: split on "&", "+" as a blank, percent-decoding, ill-formed
// UTF-8 replaced by U+FFFD.
std::vector<std::pair<std::string, std::string>> parse_form_urlencoded(std::string_view input);

// Every byte but the RFC 3986 unreserved characters percent-encoded: one path segment. A segment of
// only "." or ".." has its dots encoded too, so that it cannot act as a dot segment.
std::string percent_encode_path_segment(std::string_view text);

// A value made safe to stand as one query parameter value (the bytes that would change the query's
// structure or meaning, "&", "#", "+", "%", "=" and blanks among them, percent-encoded); unreserved text
// comes out unchanged.
std::string percent_encode_query_component(std::string_view text);

// The text of a URL without the user name and password of its authority, every other byte as it was, so
// that a failure text never carries a credential. Where the parser reads an authority, exactly its user
// name and password go; a text that it does not read so (it does not parse, or has no authority) may
// still hold them, so there everything up to the last "@" goes: after a scheme and its slashes or
// backslashes, the last of the whole text; otherwise the last before any "?" or "#".
std::string url_without_credentials(std::string_view url);

}  // namespace velmorant
