/*
 * Gives each command-bus diagnostic a fixed target, level and message as a constexpr BusEvent,
 * grouped by the part of the bus that raises it, and record_bus_event forwards one with its fields
 * to record_event_with. The queue and executor targets extend the bus's own target by one segment.
 */
#pragma once

// The diagnostic events of the command bus, in one place: target, level and fixed message of each.

#include <string_view>
#include <utility>
#include <vector>

#include "support/events.hpp"

namespace velmorant {

// Target of the state, loop and processing events; the two targets below add "::queue" and
// "::executor" to it.
inline constexpr std::string_view kCommandBusTarget = "velmorant_desktop::command_bus";
inline constexpr std::string_view kQueueTarget = "velmorant_desktop::command_bus::queue";
inline constexpr std::string_view kExecutorTarget = "velmorant_desktop::command_bus::executor";

// Holds only views, so a target and message must outlive the event; every event here views string
// literals.
struct BusEvent {
  std::string_view target;
  EventLevel level;
  std::string_view message;
};

namespace bus_events {

// The queue.
inline constexpr BusEvent kCountFailed{kQueueTarget, EventLevel::warn,
                                       "Failed to count pending local commands"};
inline constexpr BusEvent kExistenceCheckFailed{kQueueTarget, EventLevel::warn,
                                                "Failed to check local command existence"};

// The bus state.
inline constexpr BusEvent kQueueFallback{kCommandBusTarget, EventLevel::warn,
                                         "Failed to open SQLite queue at path, using in-memory fallback"};
// An enqueue failure is an error, while failing to open the SQLite queue is a warning whose
// message says an in-memory fallback is used.
inline constexpr BusEvent kEnqueueFailed{kCommandBusTarget, EventLevel::error,
                                         "Failed to enqueue command locally"};

// The loop.
inline constexpr BusEvent kClientBuildFailed{kCommandBusTarget, EventLevel::error,
                                             "Failed to build HTTP client for command bus"};
inline constexpr BusEvent kHeartbeatAcknowledged{kCommandBusTarget, EventLevel::info,
                                                 "Heartbeat acknowledged"};
// A failed heartbeat or poll is a warning; kCycleFailed and kLoopEnded, for a whole cycle or the
// task ending, are errors.
inline constexpr BusEvent kHeartbeatFailed{kCommandBusTarget, EventLevel::warn, "Heartbeat failed"};
inline constexpr BusEvent kCommandsReceived{kCommandBusTarget, EventLevel::info,
                                            "Received commands from API"};
inline constexpr BusEvent kPollFailed{kCommandBusTarget, EventLevel::warn, "Command poll failed"};
inline constexpr BusEvent kCycleFailed{kCommandBusTarget, EventLevel::error,
                                       "Command bus cycle failed unexpectedly"};
inline constexpr BusEvent kLoopEnded{kCommandBusTarget, EventLevel::error,
                                     "Command bus task ended unexpectedly"};

// The processing step.
inline constexpr BusEvent kListFailed{kCommandBusTarget, EventLevel::error,
                                      "Failed to list pending local commands"};
inline constexpr BusEvent kUnreadableRowSkipped{kCommandBusTarget, EventLevel::warn,
                                                "Pending local command cannot be read; skipped"};
// Both messages say the command is failed closed when its stored result or payload cannot be read.
inline constexpr BusEvent kStoredResultCorrupted{
    kCommandBusTarget, EventLevel::warn, "Stored command result is corrupted; failing command closed"};
inline constexpr BusEvent kPayloadNotJson{kCommandBusTarget, EventLevel::warn,
                                          "Command payload is not valid JSON; failing command closed"};
inline constexpr BusEvent kSubmitFailed{kCommandBusTarget, EventLevel::warn,
                                        "Failed to submit command result"};
inline constexpr BusEvent kResultSubmitted{kCommandBusTarget, EventLevel::info, "Command result submitted"};

// The executor (its per-type messages stand in its own table).
inline constexpr BusEvent kUnknownCommandType{kExecutorTarget, EventLevel::warn,
                                              "Unknown command type received"};

}  // namespace bus_events

// Fields default to none and are taken by value, then moved on to record_event_with, so a caller's
// temporary list is not copied.
inline void record_bus_event(const BusEvent& event, std::vector<EventField> fields = {}) {
  record_event_with(event.target, event.level, event.message, std::move(fields));
}

}  // namespace velmorant
