// The service-message streaming reader on any bytes, for each of its records; the first byte picks the
// reader. What a reader accepts, written back through the record tables, must read again to the same text.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "command_bus/message_reader.hpp"
#include "support/json_write.hpp"

namespace {

template <class T, class Read>
void require_round_trip(std::string_view bytes, Read read) {
  auto record = read(bytes);
  if (!record) {
    if (record.error().message.empty()) std::abort();
    return;
  }
  const std::string text = velmorant::to_json_text(*record);
  auto again = read(text);
  if (!again || velmorant::to_json_text(*again) != text) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 4) {
    case 0:
      require_round_trip<velmorant::HeartbeatResponse>(bytes, velmorant::read_heartbeat_response);
      break;
    case 1:
      require_round_trip<velmorant::PendingCommandsResponse>(bytes,
                                                             velmorant::read_pending_commands_response);
      break;
    case 2:
      require_round_trip<velmorant::StoredCommandResult>(bytes, velmorant::read_stored_command_result);
      break;
    default: {
      auto value = velmorant::read_json_document(bytes);
      if (!value) return 0;
      const std::string text = velmorant::to_compact_text(*value);
      auto again = velmorant::read_json_document(text);
      if (!again || velmorant::to_compact_text(*again) != text) std::abort();
    }
  }
  return 0;
}
