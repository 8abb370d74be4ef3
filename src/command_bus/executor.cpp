/*
 * Maps a command type to a fixed stub result by a linear search of a nine-entry table. Each entry
 * gives its strategy, whether the payload's draftId goes into the event and into an external
 * reference, and its event text. A match succeeds, is not retryable and records an info event. An
 * unmatched type yields failed_terminal with one normalized error and a bus event.
 */
#include "command_bus/executor.hpp"

#include <array>

#include "command_bus/bus_events.hpp"

namespace velmorant {
namespace {

// event_only puts the draft id in the event; event_and_reference also sets the external reference.
enum class DraftField { none, event_only, event_and_reference };

struct KnownCommand {
  std::string_view type;
  std::optional<std::string_view> strategy;
  DraftField draft;
  std::string_view event_message;
};

// The size 9 must be raised together with any added entry.
constexpr std::array<KnownCommand, 9> kKnownCommands{{
    {"WriteDocument", "local-json-export", DraftField::event_and_reference, "WriteDocument: stub execution"},
    {"CreateDraftIn1C", "odata", DraftField::event_only, "CreateDraftIn1C: stub execution"},
    {"ExportPackage", "local-json-export", DraftField::none, "ExportPackage: stub execution"},
    {"ScanMetadata", "odata-metadata", DraftField::none, "ScanMetadata: stub execution"},
    {"RefreshCapabilities", std::nullopt, DraftField::none, "RefreshCapabilities: stub execution"},
    {"TestConnection", std::nullopt, DraftField::none, "TestConnection: stub execution"},
    {"ValidateOneCObject", std::nullopt, DraftField::none, "ValidateOneCObject: stub execution"},
    {"RunExternalProcessing", "epf", DraftField::none, "RunExternalProcessing: stub execution"},
    {"CollectDiagnostics", std::nullopt, DraftField::none, "CollectDiagnostics: stub execution"},
}};

// The payload's "draftId" when it is a string member of an object, else "unknown".
std::string draft_id_text(const JsonValue& payload) {
  // A payload {"draftId": 42} gives "unknown": the member exists but is not a string.
  if (!payload.is_object()) return "unknown";
  auto member = payload.find("draftId");
  if (member == payload.end() || !member->is_string()) return "unknown";
  return member->get<std::string>();
}

}  // namespace

CommandExecutionResult execute_command(std::string_view command_type, const JsonValue& payload) {
  for (const KnownCommand& known : kKnownCommands) {
    // Exact, case-sensitive comparison; the first matching entry wins.
    if (known.type != command_type) continue;
    CommandExecutionResult result{.status = std::string(kStatusSucceeded),
                                  .selected_strategy = std::nullopt,
                                  .external_reference = std::nullopt,
                                  .normalized_errors = {},
                                  .retryable = false};
    if (known.strategy) result.selected_strategy = std::string(*known.strategy);
    if (known.draft == DraftField::none) {
      record_event_with(kExecutorTarget, EventLevel::info, known.event_message);
      return result;
    }
    std::string draft_id = draft_id_text(payload);
    // WriteDocument with draftId "d7" gives external_reference "stub-ref-d7". CreateDraftIn1C logs
    // "d7" but sets no reference.
    if (known.draft == DraftField::event_and_reference) result.external_reference = "stub-ref-" + draft_id;
    record_event_with(kExecutorTarget, EventLevel::info, known.event_message, {{"draft_id", draft_id}});
    return result;
  }
  // Only reached when no table entry matched the type.
  record_bus_event(bus_events::kUnknownCommandType, {{"command_type", std::string(command_type)}});
  return {.status = std::string(kStatusFailedTerminal),
          .selected_strategy = std::nullopt,
          .external_reference = std::nullopt,
          .normalized_errors = {"Unknown command type: " + std::string(command_type)},
          .retryable = false};
}

}  // namespace velmorant
