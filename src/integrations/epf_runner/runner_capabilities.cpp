/*
 * Normalizes a base URL text and builds the list of integration paths the runner reports. The
 * OData entry's availability is the result of normalizing a fixed probe address. Because of this,
 * a change to the URL rules that rejected that address would mark OData unavailable. The other
 * three entries are fixed as available.
 */
#include "integrations/epf_runner/runner_capabilities.hpp"

#include "support/text.hpp"

namespace velmorant {
namespace {
// This address passes the scheme check and has no trailing slash, so it normalizes unchanged.
constexpr std::string_view kOdataProbeAddress = "http://localhost";
}

std::expected<std::string, BaseUrlError> normalize_base_url(std::string_view text) {
  std::string_view trimmed = trim_unicode_whitespace(text);
  while (trimmed.ends_with('/')) trimmed.remove_suffix(1);
  if (trimmed.empty()) return std::unexpected(BaseUrlError::empty);
  if (!trimmed.starts_with("http://") && !trimmed.starts_with("https://")) {
    return std::unexpected(BaseUrlError::unsupported_scheme);
  }
  return std::string(trimmed);
}

std::vector<RunnerCapability> list_runner_capabilities() {
  return {
      {.path = IntegrationPath::odata,
       .available = normalize_base_url(kOdataProbeAddress).has_value(),
       .reason = "HTTP/OData path is available for configuration."},
      {.path = IntegrationPath::epf, .available = true, .reason = "External processing runner is enabled."},
      {.path = IntegrationPath::thin_client, .available = true, .reason = "Thin-client runner is enabled."},
      {.path = IntegrationPath::windows_com,
       .available = true,
       .reason = "Windows COM fallback can be configured."},
  };
}

}  // namespace velmorant
