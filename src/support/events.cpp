/*
 * Keeps one process-wide sink pointer in an atomic; recording loads it and forwards the event only
 * when a sink is installed.
 */
#include "support/events.hpp"

#include <atomic>

namespace velmorant {
namespace {
std::atomic<EventSink*> installed_sink{nullptr};
}

void install_event_sink(EventSink* sink) {
  installed_sink.store(sink);
}

bool event_sink_installed() {
  return installed_sink.load() != nullptr;
}

void record_event(Event event) {
  if (EventSink* sink = installed_sink.load()) sink->record(event);
}

}  // namespace velmorant
