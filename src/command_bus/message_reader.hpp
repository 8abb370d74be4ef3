#pragma once

// A streaming JSON reader for the service API's replies and the stored results: it reads the bytes straight
// into the records, skips keys that a record does not list, reports a repeated key when it is met and a
// missing one after the object's closing brace, and names the line and column where reading stopped.

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "command_bus/service_messages.hpp"
#include "support/json_stream_reader.hpp"
#include "support/json_value.hpp"

namespace velmorant {

// The error's display text is "<message> at line <L> column <C>".
using MessageReadError = JsonStreamError;

template <class T>
using MessageRead = std::expected<T, MessageReadError>;

MessageRead<HeartbeatResponse> read_heartbeat_response(std::string_view bytes);
MessageRead<PendingCommandsResponse> read_pending_commands_response(std::string_view bytes);
MessageRead<StoredCommandResult> read_stored_command_result(std::string_view text);
// Any JSON document as a value tree (a command's payload): objects in key byte order, a repeated key
// keeping its last value.
MessageRead<JsonValue> read_json_document(std::string_view text);

}  // namespace velmorant
