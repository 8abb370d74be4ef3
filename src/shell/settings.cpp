/*
 * Reads the agent's three settings through a lookup of variable names, each one falling back to
 * its own default independently.
 */
#include "shell/settings.hpp"

#include <cstdlib>

#include "support/text.hpp"

namespace velmorant {
namespace {

// An empty value is valid UTF-8 and is kept as set; only an absent value or one with invalid bytes
// takes the fallback.
std::string read_setting(const EnvironmentLookup& lookup, const char* name, std::string_view fallback) {
  std::optional<std::string> value = lookup(name);
  if (!value || !is_valid_utf8(*value)) return std::string(fallback);
  return std::move(*value);
}

}  // namespace

std::optional<std::string> process_environment(const char* name) {
  // The text is copied at once, since getenv's storage may be overwritten by a later change to the
  // environment.
  const char* value = std::getenv(name);
  if (!value) return std::nullopt;
  return std::string(value);
}

AgentSettings read_agent_settings(const EnvironmentLookup& lookup) {
  AgentSettings settings;
  settings.api_base_url = read_setting(lookup, "VELMORANT_API_BASE_URL", kDefaultApiBaseUrl);
  settings.agent_id = read_setting(lookup, "VELMORANT_AGENT_ID", kDefaultAgentId);
  settings.tenant_id = read_setting(lookup, "VELMORANT_TENANT_ID", kDefaultTenantId);
  return settings;
}

}  // namespace velmorant
