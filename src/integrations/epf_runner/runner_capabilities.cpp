#include "integrations/epf_runner/runner_capabilities.hpp"

#include "support/text.hpp"

namespace velmorant {
namespace {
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
      {IntegrationPath::odata, normalize_base_url(kOdataProbeAddress).has_value(),
       "HTTP/OData path is available for configuration."},
      {IntegrationPath::epf, true, "External processing runner is enabled."},
      {IntegrationPath::thin_client, true, "Thin-client runner is enabled."},
      {IntegrationPath::windows_com, true, "Windows COM fallback can be configured."},
  };
}

}  // namespace velmorant
