#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "command_bus/bus_clock.hpp"
#include "command_bus/command_bus.hpp"
#include "command_bus/service_api.hpp"
#include "platform/http_client.hpp"

namespace velmorant {

inline constexpr std::chrono::milliseconds kRequestTimeout{15000};
inline constexpr std::chrono::seconds kHeartbeatInterval{30};
inline constexpr std::chrono::milliseconds kCycleSleep{10000};

// The background loop over one HTTP client: a heartbeat once 30 s have passed since the last attempt, a
// poll, the enqueueing of what it brought, the processing of the queue when it brought anything, a recount
// and a sleep. It writes only the bus fields; no lock is held across a request or the sleep.
class CommandBusLoop {
 public:
  // Normalises the base URL and builds the client with the bus's own options. When the build fails the bus is
  // marked "error" and unreachable, the failure is recorded, and there is no loop.
  static std::optional<CommandBusLoop> start(std::shared_ptr<CommandBus> bus, std::string_view api_base_url,
                                             std::string agent_id, std::string tenant_id,
                                             const HttpClientFactory& make_client, BusClock& clock);

  // One cycle, without its closing sleep.
  void run_cycle();
  // One cycle, whose unexpected failure is recorded as an ERROR event instead of leaving it, and the
  // sleep after it: the loop's period.
  void run_cycle_then_sleep();

  const ServiceEndpoint& endpoint() const { return endpoint_; }

 private:
  CommandBusLoop(std::shared_ptr<CommandBus> bus, ServiceEndpoint endpoint,
                 std::unique_ptr<HttpClient> client, BusClock& clock);

  bool heartbeat_due();
  void run_heartbeat();
  void run_poll(std::string_view now);

  std::shared_ptr<CommandBus> bus_;
  ServiceEndpoint endpoint_;
  std::unique_ptr<HttpClient> client_;
  BusClock* clock_;
  std::chrono::steady_clock::time_point last_heartbeat_attempt_;
};

// The loop for the life of the process on a libcurl client and the system's clocks; returns only when its
// HTTP client cannot be built, or once `stop` asks it to (after the cycle under way, cutting its sleep
// short).
void run_command_bus(std::shared_ptr<CommandBus> bus, std::string_view api_base_url, std::string agent_id,
                     std::string tenant_id, std::stop_token stop);

// The same loop with its client maker and clocks given. An unexpected exception inside a cycle is recorded
// and the next cycle runs (any lock it held stays broken). Should the task end all the same, the bus is
// marked "error" and unreachable, so that the status no longer reports a working bus. A stop asked for
// ends it before its next cycle and leaves the bus as it is.
void run_command_bus(std::shared_ptr<CommandBus> bus, std::string_view api_base_url, std::string agent_id,
                     std::string tenant_id, const HttpClientFactory& make_client, BusClock& clock,
                     std::stop_token stop = {});

// The task body that the setup step spawns with its own copies of the settings. The agent never asks it to
// stop; a test does, to end what it started.
void command_bus_task(std::shared_ptr<CommandBus> bus, std::string api_base_url, std::string agent_id,
                      std::string tenant_id, std::stop_token stop);

}  // namespace velmorant
