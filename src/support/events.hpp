#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmorant {

enum class EventLevel { error, warn, info };

struct EventField {
  std::string name;
  std::string value;
};

struct Event {
  std::string target;
  EventLevel level;
  std::string message;
  std::vector<EventField> fields;
};

class EventSink {
 public:
  virtual ~EventSink() = default;
  virtual void record(const Event& event) = 0;
};

// The process has no sink, so events cost a check and produce no output; tests install a capturing one.
// The slot is process-wide because events, like a tracing facade, are recorded from any thread.
void install_event_sink(EventSink* sink);
bool event_sink_installed();
void record_event(Event event);

// Convenience for call sites: record_event_with(target, level, message, {{"error", text}, ...}).
inline void record_event_with(std::string_view target, EventLevel level, std::string_view message,
                              std::vector<EventField> fields = {}) {
  if (!event_sink_installed()) return;
  record_event(Event{std::string(target), level, std::string(message), std::move(fields)});
}

}  // namespace velmorant
