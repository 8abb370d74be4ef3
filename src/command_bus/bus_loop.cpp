/*
 * Runs the command bus's background work over one HTTP client. start builds the endpoint and
 * client, and each cycle sends a heartbeat when one is due, polls for pending commands, enqueues
 * them into the shared CommandBus, processes the local queue when the poll brought any, and
 * refreshes the cached pending count. run_cycle_then_sleep turns a cycle's exception into an event
 * so the loop keeps its period, and run_command_bus repeats it until the stop token asks. The
 * reachability flag ends each cycle with the outcome of whichever request ran last.
 */
#include "command_bus/bus_loop.hpp"

#include <exception>

#include "command_bus/api_base_url.hpp"
#include "command_bus/bus_events.hpp"
#include "command_bus/queue_processing.hpp"

namespace velmorant {
namespace {

// Callable only inside a catch handler: the bare rethrow needs an exception in flight, and without
// one std::terminate is called.
std::string current_exception_text() {
  try {
    throw;
  } catch (const std::exception& error) {
    return error.what();
  } catch (...) {
    return "unknown exception";
  }
}

// No loop runs any more: the status must not go on reporting a working bus.
void mark_ended(CommandBus& bus) {
  bus.set_api_reachable(false);
  bus.run_state().with([](std::string& state) { state = std::string(kRunStateError); });
}

}  // namespace

std::optional<CommandBusLoop> CommandBusLoop::start(std::shared_ptr<CommandBus> bus,
                                                    std::string_view api_base_url, std::string agent_id,
                                                    std::string tenant_id,
                                                    const HttpClientFactory& make_client, BusClock& clock) {
  ServiceEndpoint endpoint{normalize_api_base_url(api_base_url), std::move(agent_id), std::move(tenant_id)};
  // Every request is bounded by kRequestTimeout (15 s), which bounds how long one cycle can block
  // before its sleep.
  auto client = make_client(HttpClientOptions{.total_timeout = kRequestTimeout});
  if (!client) {
    // The bus is marked ended before returning, so the caller can simply return and the status
    // already shows "error".
    mark_ended(*bus);
    record_bus_event(bus_events::kClientBuildFailed, {{"error", client.error().description}});
    return std::nullopt;
  }
  return CommandBusLoop(std::move(bus), std::move(endpoint), std::move(*client), clock);
}

CommandBusLoop::CommandBusLoop(std::shared_ptr<CommandBus> bus, ServiceEndpoint endpoint,
                               std::unique_ptr<HttpClient> client, BusClock& clock)
    : bus_(std::move(bus)),
      endpoint_(std::move(endpoint)),
      client_(std::move(client)),
      clock_(&clock),
      // The first heartbeat waits a full interval after the client exists.
      last_heartbeat_attempt_(clock.monotonic_now()) {}

void CommandBusLoop::run_cycle() {
  // Taken once before any request, so every command enqueued in this cycle gets the same created,
  // updated and next-attempt time.
  std::string now = clock_->unix_millis_text();
  // The heartbeat runs before the poll, so a successful poll sets the bus reachable again even if
  // the heartbeat of the same cycle failed.
  if (heartbeat_due()) run_heartbeat();
  run_poll(now);
  // Runs every cycle, even after a failed poll, so status_snapshot reads a count no older than one
  // cycle.
  bus_->refresh_pending_count();
}

void CommandBusLoop::run_cycle_then_sleep() {
  try {
    run_cycle();
  } catch (...) {
    record_bus_event(bus_events::kCycleFailed, {{"error", current_exception_text()}});
  }
  // Sleeps whether the cycle finished or threw, keeping the period fixed.
  clock_->sleep_for(kCycleSleep);
}

bool CommandBusLoop::heartbeat_due() {
  auto elapsed =
      std::chrono::duration_cast<std::chrono::seconds>(clock_->monotonic_now() - last_heartbeat_attempt_);
  // duration_cast truncates. With the last attempt at t=0, an elapsed 29.9 s counts as 29 and is
  // not due; at 30 s it is.
  return elapsed >= kHeartbeatInterval;
}

void CommandBusLoop::run_heartbeat() {
  auto response = send_heartbeat(*client_, endpoint_);
  if (response) {
    bus_->set_api_reachable(true);
    bus_->last_heartbeat_at().with(
        [&](std::optional<std::string>& value) { value = response->acknowledged_at; });
    record_bus_event(bus_events::kHeartbeatAcknowledged,
                     {{"pending", std::to_string(response->pending_command_count)}});
  } else {
    bus_->set_api_reachable(false);
    record_bus_event(bus_events::kHeartbeatFailed, {{"error", response.error()}});
  }
  // Stamped after the request, success or failure, so a failing API is retried only once per
  // interval, counted from the end of the attempt.
  last_heartbeat_attempt_ = clock_->monotonic_now();
}

void CommandBusLoop::run_poll(std::string_view now) {
  auto commands = poll_pending_commands(*client_, endpoint_);
  if (!commands) {
    bus_->set_api_reachable(false);
    record_bus_event(bus_events::kPollFailed, {{"error", commands.error()}});
    return;
  }
  bus_->set_api_reachable(true);
  // enqueue skips known idempotency keys, so a command polled again in a later cycle is stored
  // once.
  for (const PendingCommand& command : *commands) bus_->enqueue(command, now);
  if (commands->empty()) return;
  record_bus_event(bus_events::kCommandsReceived, {{"count", std::to_string(commands->size())}});
  // Called only when this poll returned at least one command.
  process_local_queue(*bus_, *client_, endpoint_, *clock_);
}

void run_command_bus(std::shared_ptr<CommandBus> bus, std::string_view api_base_url, std::string agent_id,
                     std::string tenant_id, std::stop_token stop) {
  // The clock gets the stop token so its sleep can end early.
  SystemBusClock clock(stop);
  run_command_bus(std::move(bus), api_base_url, std::move(agent_id), std::move(tenant_id), make_http_client,
                  clock, stop);
}

void run_command_bus(std::shared_ptr<CommandBus> bus, std::string_view api_base_url, std::string agent_id,
                     std::string tenant_id, const HttpClientFactory& make_client, BusClock& clock,
                     std::stop_token stop) {
  // bus is moved into start, so this copy is what the catch handler uses to mark the bus ended.
  std::shared_ptr<CommandBus> shared = bus;
  try {
    auto loop = CommandBusLoop::start(std::move(bus), api_base_url, std::move(agent_id), std::move(tenant_id),
                                      make_client, clock);
    // A failed start has already marked the bus and recorded its event.
    if (!loop) return;
    while (!stop.stop_requested()) loop->run_cycle_then_sleep();
  } catch (...) {
    // A detached thread must not let an exception out: it would end the whole process.
    try {
      // Nested try because marking or recording may throw again inside the handler.
      mark_ended(*shared);
      record_bus_event(bus_events::kLoopEnded, {{"error", current_exception_text()}});
    } catch (...) {
    }
  }
}

void command_bus_task(std::shared_ptr<CommandBus> bus, std::string api_base_url, std::string agent_id,
                      std::string tenant_id, std::stop_token stop) {
  // The owned api_base_url outlives the call, so passing it on as a string_view stays valid.
  run_command_bus(std::move(bus), api_base_url, std::move(agent_id), std::move(tenant_id), std::move(stop));
}

}  // namespace velmorant
