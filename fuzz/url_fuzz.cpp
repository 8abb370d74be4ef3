// The URL parser and the form-urlencoded parser on any bytes. A URL's serialisation must parse again to
// the same serialisation, alone, against a base, and after the setters; a URL with a host shown without
// its credentials must parse to the same URL without user name and password; a value encoded as a query
// component must come back from the form parser unchanged.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "support/text.hpp"
#include "support/url.hpp"

namespace {

void require_stable(const velmorant::Url& url) {
  const std::string href = url.href();
  auto again = velmorant::parse_url(href);
  if (!again || again->href() != href) std::abort();
}

// What a failure text shows of the input: exactly its user name and password are cut.
void require_credentials_cut(std::string_view input, const velmorant::Url& url) {
  if (!url.has_host()) return;
  auto shown = velmorant::parse_url(velmorant::url_without_credentials(input));
  if (!shown || !shown->username().empty() || !shown->password().empty() || shown->scheme() != url.scheme() ||
      shown->host() != url.host() || shown->pathname() != url.pathname() || shown->query() != url.query() ||
      shown->fragment() != url.fragment())
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  // First line: the base; second line: a relative reference; third line: a value for the setters.
  const std::size_t first_break = input.find('\n');
  const std::string_view base_text = input.substr(0, first_break);
  std::string_view rest =
      first_break == std::string_view::npos ? std::string_view{} : input.substr(first_break + 1);
  const std::size_t second_break = rest.find('\n');
  const std::string_view relative_text = rest.substr(0, second_break);
  const std::string_view setter_text =
      second_break == std::string_view::npos ? std::string_view{} : rest.substr(second_break + 1);

  if (auto whole = velmorant::parse_url(input)) {
    require_stable(*whole);
    require_credentials_cut(input, *whole);
  }
  if (auto base = velmorant::parse_url(base_text)) {
    require_stable(*base);
    if (auto relative = velmorant::parse_url(relative_text, &*base)) require_stable(*relative);
    velmorant::Url changed = *base;
    changed.set_pathname(setter_text);
    require_stable(changed);
    changed.set_search(setter_text);
    require_stable(changed);
    changed.set_hash(setter_text);
    require_stable(changed);
  }

  (void)velmorant::parse_form_urlencoded(input);
  if (velmorant::is_valid_utf8(input)) {
    const std::string encoded = "k=" + velmorant::percent_encode_query_component(input);
    auto pairs = velmorant::parse_form_urlencoded(encoded);
    if (pairs.size() != 1 || pairs[0].first != "k" || pairs[0].second != input) std::abort();
  }
  (void)velmorant::percent_encode_path_segment(input);
  return 0;
}
