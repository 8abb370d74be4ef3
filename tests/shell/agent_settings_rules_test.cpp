#include <gtest/gtest.h>

#include <map>

#include "shell/settings.hpp"

namespace velmorant {
namespace {

AgentSettings settings_from(const std::map<std::string, std::string>& env) {
  return read_agent_settings([&](const char* name) -> std::optional<std::string> {
    auto it = env.find(name);
    if (it == env.end()) return std::nullopt;
    return it->second;
  });
}

TEST(AgentSettingsRules, EachVariableFollowsTheRuleOnItsOwn) {
  struct Case {
    const char* shows;
    const char* variable;
    std::string value;
    std::string expected;
  };
  const std::string lone_surrogate = "id-\xED\xB0\x80";  // U+DC00 encoded
  const std::string overlong = "\xC0\xAF";
  const std::vector<Case> cases = {
      {"an empty base URL stays empty", "VELMORANT_API_BASE_URL", "", ""},
      {"an empty tenant stays empty", "VELMORANT_TENANT_ID", "", ""},
      {"blanks and case reach the bus unchanged", "VELMORANT_AGENT_ID", "  Agent-7\t", "  Agent-7\t"},
      {"non-ASCII text is kept", "VELMORANT_TENANT_ID", "арендатор", "арендатор"},
      {"a lone surrogate gives the default", "VELMORANT_AGENT_ID", lone_surrogate, "desktop-agent-local"},
      {"ill-formed bytes give the default", "VELMORANT_API_BASE_URL", overlong, "http://localhost:8080/api"},
      {"a truncated sequence gives the default", "VELMORANT_TENANT_ID", "t\xD0", "tenant-demo"},
  };
  for (const Case& c : cases) {
    AgentSettings settings = settings_from({{c.variable, c.value}});
    std::map<std::string, std::string> read = {{"VELMORANT_API_BASE_URL", settings.api_base_url},
                                               {"VELMORANT_AGENT_ID", settings.agent_id},
                                               {"VELMORANT_TENANT_ID", settings.tenant_id}};
    std::map<std::string, std::string> defaults = {{"VELMORANT_API_BASE_URL", "http://localhost:8080/api"},
                                                   {"VELMORANT_AGENT_ID", "desktop-agent-local"},
                                                   {"VELMORANT_TENANT_ID", "tenant-demo"}};
    defaults[c.variable] = c.expected;
    EXPECT_EQ(read, defaults) << c.shows;
  }
}

}  // namespace
}  // namespace velmorant
