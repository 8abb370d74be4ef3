/*
 * Runs one pass over the local queue. process_local_queue lists the rows under the queue lock, and
 * handle_row then takes each row in turn. result_for chooses the row's result: the executor's for
 * a new payload, the stored result when the row already holds one, or a failed-closed result when
 * either JSON text cannot be read. A result made in this pass is written to the row before
 * submission, and the submission's outcome is written afterwards under a second lock.
 */
#include "command_bus/queue_processing.hpp"

#include "command_bus/bus_events.hpp"
#include "command_bus/executor.hpp"
#include "command_bus/message_reader.hpp"

namespace velmorant {
namespace {

// A terminal, non-retryable result that carries the reason and the reader's message with its line
// and column, so a row whose JSON cannot be read still gets an answer.
StoredCommandResult failed_closed(std::string_view reason, const MessageReadError& error) {
  return {.status = std::string(kStatusFailedTerminal),
          .selected_strategy = std::nullopt,
          .external_reference = std::nullopt,
          .normalized_errors = {std::string(reason), "JSON parse error: " + error.display_text()},
          .retryable = false};
}

struct RowResult {
  StoredCommandResult result;
  bool newly_made = false;  // made in this step, so it must be stored before the submission
};

RowResult result_for(const LocalCommand& row) {
  if (!row.pending_result) {
    auto payload = read_json_document(row.payload);
    if (payload) return {.result = execute_command(row.command_type, *payload), .newly_made = true};
    record_bus_event(bus_events::kPayloadNotJson,
                     {{"error", payload.error().display_text()}, {"command_id", row.command_id}});
    return {.result = failed_closed("Command payload is not valid JSON.", payload.error()),
            .newly_made = true};
  }
  auto stored = read_stored_command_result(*row.pending_result);
  if (stored) return {.result = std::move(*stored), .newly_made = false};
  record_bus_event(bus_events::kStoredResultCorrupted,
                   {{"error", stored.error().display_text()}, {"command_id", row.command_id}});
  // newly_made makes handle_row store this result over the corrupted text.
  return {.result = failed_closed("Stored command result is corrupted.", stored.error()), .newly_made = true};
}

void handle_row(CommandBus& bus, HttpClient& client, const ServiceEndpoint& endpoint, BusClock& clock,
                const LocalCommand& row) {
  // Taken before the executor runs; it also becomes the stored row's updated_at.
  std::string started_at = clock.unix_millis_text();
  RowResult made = result_for(row);
  const StoredCommandResult& result = made.result;
  if (made.newly_made) {
    std::string text = to_json_text(result);
    // The outcome of the update is not examined: a row whose result was not stored runs again later.
    bool locked = bus.queue().with([&](LocalQueue& queue) {
      (void)queue.store_result(row.command_id, result.status, text, started_at);
    });
    // When with answers false, nothing is submitted for a result that may not have been stored.
    if (!locked) return;
  }
  std::string finished_at = clock.unix_millis_text();
  auto submitted = submit_command_result(client, endpoint, row, result, started_at, finished_at);
  bus.queue().with([&](LocalQueue& queue) {
    if (submitted) {
      (void)queue.mark_submitted(row.command_id, result.status, finished_at);
      record_bus_event(bus_events::kResultSubmitted,
                       {{"command_id", row.command_id}, {"status", result.status}});
    } else {
      (void)queue.record_submit_failure(row.command_id, submitted.error(), finished_at, finished_at);
      record_bus_event(bus_events::kSubmitFailed,
                       {{"error", submitted.error()}, {"command_id", row.command_id}});
    }
  });
}

}  // namespace

void process_local_queue(CommandBus& bus, HttpClient& client, const ServiceEndpoint& endpoint,
                         BusClock& clock) {
  std::vector<LocalCommand> rows;
  bool listed = false;
  bus.queue().with([&](LocalQueue& queue) {
    auto pending = queue.list_pending_rows();
    if (!pending) {
      record_bus_event(bus_events::kListFailed, {{"error", pending.error().display_text()}});
      return;
    }
    // A row that cannot be read stays as it is in the file; it must not hold up the others.
    for (const UnreadableRow& row : pending->unreadable) {
      record_bus_event(bus_events::kUnreadableRowSkipped,
                       {{"error", row.error.display_text()}, {"command_id", row.command_id}});
    }
    // Moved out so that every row is handled after the lock is released.
    rows = std::move(pending->commands);
    listed = true;
  });
  if (!listed) return;
  // Rows run in list order, oldest created_at first; a row that fails does not stop the rest.
  for (const LocalCommand& row : rows) handle_row(bus, client, endpoint, clock, row);
}

}  // namespace velmorant
