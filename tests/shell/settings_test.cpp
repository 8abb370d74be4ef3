/*
 * Checks how agent settings are read through a lookup function that stands in for the environment,
 * where nullopt means a variable is unset, and how a base URL is normalized.
 */
#include "shell/settings.hpp"

#include <gtest/gtest.h>

#include <map>

#include "integrations/epf_runner/runner_capabilities.hpp"

namespace velmorant {
namespace {

TEST(AgentSettings, SetValuesAreUsedUnchangedAndInvalidOnesTakeTheDefault) {
  std::map<std::string, std::string> env = {
      {"VELMORANT_API_BASE_URL", " HTTP://Example/API "},
      {"VELMORANT_AGENT_ID", ""},
      {"VELMORANT_TENANT_ID", "bad\xED\xA0\x80"},  // an encoded lone surrogate
  };
  // Set values are taken as they are: the URL keeps its spaces and case, and an empty agent id
  // stays empty; only the tenant id is replaced by its default.
  AgentSettings settings = read_agent_settings([&](const char* name) -> std::optional<std::string> {
    auto it = env.find(name);
    if (it == env.end()) return std::nullopt;
    return it->second;
  });
  EXPECT_EQ(settings.api_base_url, " HTTP://Example/API ");
  EXPECT_EQ(settings.agent_id, "");
  EXPECT_EQ(settings.tenant_id, "tenant-demo");

  // With nothing set, each field takes its default.
  AgentSettings defaults = read_agent_settings([](const char*) { return std::nullopt; });
  EXPECT_EQ(defaults.api_base_url, "http://localhost:8080/api");
  EXPECT_EQ(defaults.agent_id, "desktop-agent-local");
}

TEST(NormalizeBaseUrl, TrimsSlashesAndChecksTheScheme) {
  struct Case {
    const char* input;
    std::expected<std::string, BaseUrlError> expected;
  };
  const std::vector<Case> cases = {
      {"  https://host/api///  ", "https://host/api"},
      {" /// ", std::unexpected(BaseUrlError::empty)},
      {"/ /", std::unexpected(BaseUrlError::unsupported_scheme)},
      {"http://", std::unexpected(BaseUrlError::unsupported_scheme)},
      {"HTTP://host", std::unexpected(BaseUrlError::unsupported_scheme)},
      {"http://h:1/p?q=1", "http://h:1/p?q=1"},
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_base_url(c.input), c.expected) << c.input;
}

}  // namespace
}  // namespace velmorant
