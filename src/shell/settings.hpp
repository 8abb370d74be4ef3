#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace velmorant {

struct AgentSettings {
  std::string api_base_url;
  std::string agent_id;
  std::string tenant_id;
};

inline constexpr std::string_view kDefaultApiBaseUrl = "http://localhost:8080/api";
inline constexpr std::string_view kDefaultAgentId = "desktop-agent-local";
inline constexpr std::string_view kDefaultTenantId = "tenant-demo";

// Looks a variable up: none when it is absent.
using EnvironmentLookup = std::function<std::optional<std::string>(const char* name)>;

std::optional<std::string> process_environment(const char* name);

// A set value is used unchanged, even empty; an absent one or one that is not valid UTF-8 takes the default.
AgentSettings read_agent_settings(const EnvironmentLookup& lookup = process_environment);

}  // namespace velmorant
