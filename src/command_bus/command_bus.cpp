/*
 * Implements the CommandBus. It opens the queue with a fallback to an in-memory database, stores
 * polled commands as "delivered" rows, caches the pending count in an atomic, and builds status
 * snapshots from the atomics and the two small locked fields. Every queue access runs inside
 * queue_.with, so only one thread at a time touches the SQLite connection.
 */
#include "command_bus/command_bus.hpp"

#include <cstdio>
#include <cstdlib>

#include "command_bus/bus_events.hpp"
#include "support/exit_status.hpp"
#include "support/json_write.hpp"

namespace velmorant {
namespace {

constexpr std::string_view kDelivered = "delivered";

// A fresh row: zero attempts, next attempt due now, created and updated now, no error or pending
// result, and the payload stored as compact JSON text.
LocalCommand delivered_row(const PendingCommand& command, std::string_view now) {
  return {.command_id = command.command_id,
          .idempotency_key = command.idempotency_key,
          .command_type = command.command_type,
          .correlation_id = command.correlation_id,
          .payload = to_compact_text(command.payload),
          .status = std::string(kDelivered),
          .attempt_count = 0,
          .next_attempt_at = std::string(now),
          .deadline_at = command.deadline_at,
          .last_error = std::nullopt,
          .pending_result = std::nullopt,
          .created_at = std::string(now),
          .updated_at = std::string(now)};
}

// Flushes the message, then ends the process with kExitFatal; used only where no queue can exist
// at all.
[[noreturn]] void fatal(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(stderr);
  std::exit(kExitFatal);
}

void say_queue_kept_in_memory(const std::filesystem::path& path, const std::string& reason) {
  const std::string line =
      path.native() + ": " + reason + "; the command queue is kept in memory for this run\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

}  // namespace

std::shared_ptr<CommandBus> CommandBus::open(const std::filesystem::path& path) {
  auto queue = LocalQueue::open(path);
  if (!queue) {
    // Unlike a folder that cannot be written, a place that another user could reach is the user's to mend:
    // the one message the agent writes of its own.
    if (queue.error().kind == QueueErrorKind::not_private)
      say_queue_kept_in_memory(path, queue.error().detail);
    // The path is left out of the event: it names the user's folder.
    record_bus_event(bus_events::kQueueFallback, {{"error", queue.error().display_text()}});
    // The file's error is dropped here; from now on only the in-memory attempt's result counts.
    queue = LocalQueue::open_in_memory();
    if (!queue) fatal("in-memory SQLite must work: " + queue.error().display_text());
  }
  return std::make_shared<CommandBus>(std::move(*queue));
}

void CommandBus::enqueue(const PendingCommand& command, std::string_view now) {
  queue_.with([&](LocalQueue& queue) {
    // An existing key returns without touching its row, so a redelivered command keeps its status
    // and attempt count. A failed check reports false, and the upsert is then tried.
    if (queue.exists_by_idempotency_key(command.idempotency_key)) return;
    // The failure is recorded, not returned, so the poll loop goes on with the next command.
    if (auto inserted = queue.upsert_command(delivered_row(command, now)); !inserted) {
      record_bus_event(bus_events::kEnqueueFailed,
                       {{"error", inserted.error().display_text()}, {"command_id", command.command_id}});
    }
  });
}

void CommandBus::refresh_pending_count() {
  // count_pending yields 0 when counting fails, so a broken count shows as no pending commands.
  queue_.with(
      [&](LocalQueue& queue) { pending_count_.store(queue.count_pending(), std::memory_order_relaxed); });
}

CommandBusStatus CommandBus::status_snapshot() {
  CommandBusStatus status;
  // Relaxed loads, each taken on its own: a snapshot may mix values from slightly different
  // moments.
  status.pending_count = pending_count_.load(std::memory_order_relaxed);
  status.api_reachable = api_reachable_.load(std::memory_order_relaxed);
  last_heartbeat_at_.with([&](const std::optional<std::string>& value) { status.last_heartbeat_at = value; });
  status.run_state = std::string(kRunStateReady);
  run_state_.with([&](const std::string& value) { status.run_state = value; });
  return status;
}

}  // namespace velmorant
