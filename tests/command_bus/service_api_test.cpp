/*
 * Checks that the service calls refuse to send when the configured base URL cannot be parsed, even
 * where appending an API path would make text that parses as some other URL. Each of the three
 * calls must fail with the URL builder's message for its own full path, and the fake client must
 * record no request.
 */
#include "command_bus/service_api.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bus_test_support.hpp"
#include "command_bus/api_base_url.hpp"
#include "testing/fake_http_client.hpp"
#include "testing/virtual_clock.hpp"

namespace velmorant {
namespace {

using testing::delivered_command;
using testing::FakeReply;
using testing::FakeServiceClient;
using testing::VirtualClock;

template <class T>
std::string error_of(const std::expected<T, std::string>& outcome) {
  return outcome ? "<succeeded>" : outcome.error();
}

// The path joined to a scheme alone makes a URL of its own: "http:" and "/agents/heartbeat" name the host
// "agents". A base URL that does not parse fails every request all the same.
TEST(ServiceApi, ABaseUrlThatDoesNotParseSendsNothingEvenWhereTheJoinedTextWouldParse) {
  struct Case {
    const char* shows;
    std::string setting;
  };
  // Both settings keep only a scheme and separators, so no host remains after normalization.
  const std::vector<Case> cases = {
      {"a scheme and its slashes", "http://"},
      {"a scheme and backslashes", "https:\\\\"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shows);
    VirtualClock clock;
    FakeServiceClient service(clock, [](const HttpRequest&) { return FakeReply{200, "{}"}; });
    const ServiceEndpoint endpoint{normalize_api_base_url(c.setting), "agent-1", "tenant-1"};
    auto refused = [&](const std::string& path) {
      // The message names the full text tried, the normalized base URL followed by the path.
      return "builder error for url (" + endpoint.base_url + path + "): invalid URL (missing host)";
    };
    EXPECT_EQ(error_of(send_heartbeat(service, endpoint)), refused("/agents/heartbeat"));
    EXPECT_EQ(error_of(poll_pending_commands(service, endpoint)),
              refused("/agents/commands/pending?tenantId=tenant-1&agentId=agent-1"));
    EXPECT_EQ(error_of(submit_command_result(
                  service, endpoint, delivered_command("c1", "ScanMetadata", "{}"),
                  StoredCommandResult{"succeeded", std::nullopt, std::nullopt, {}, false}, "1", "2")),
              refused("/agents/commands/c1/result"));
    // The streamed message is built only when the expectation fails, so front() is read only when
    // a request was seen.
    EXPECT_TRUE(service.seen().empty()) << service.seen().front().request.url;
  }
}

}  // namespace
}  // namespace velmorant
