// The scan's request reader and gates on any bytes, taken both as a JSON request and as a raw endpoint
// text: they answer with a value or an error and never touch the network; an endpoint they accept is a
// clean http(s) service root with "$metadata" joined to it.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "integrations/metadata/scan_request.hpp"
#include "support/json_parse.hpp"

namespace {

void check_endpoint(std::string_view text) {
  auto normalized = velmorant::normalize_endpoint(text);
  if (!normalized) return;
  const velmorant::Url& root = normalized->service_root;
  const std::string href = root.href();
  if (root.scheme() != "http" && root.scheme() != "https") std::abort();
  if (!root.username().empty() || !root.password().empty() || root.query() || root.fragment()) std::abort();
  if (!root.pathname().ends_with('/')) std::abort();
  if (normalized->metadata.href() != href + "$metadata") std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  check_endpoint(text);
  (void)velmorant::contains_secret_markers(text);
  auto value = velmorant::parse_json(text);
  if (!value) return 0;
  auto request = velmorant::deserialize_scan_metadata_request(*value);
  if (!request) return 0;
  check_endpoint(request->endpoint);
  (void)velmorant::validate_auth_ref(request->auth_ref);
  (void)velmorant::resolve_timeout(request->timeout_ms);
  return 0;
}
