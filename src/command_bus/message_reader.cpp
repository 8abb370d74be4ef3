#include "command_bus/message_reader.hpp"

#include <array>
#include <type_traits>
#include <utility>
#include <vector>

#include "support/json_parse.hpp"
#include "support/json_stream_reader.hpp"

namespace velmorant {
namespace {

template <class T>
struct IsList : std::false_type {};
template <class T>
struct IsList<std::vector<T>> : std::true_type {};

template <class T>
bool read_next(JsonStreamReader& reader, T& out);

bool wrong_type(JsonStreamReader& reader, const JsonToken& token, std::string_view expectation) {
  return reader.peek_error(invalid_type(token.found(), expectation));
}

template <JsonRecord T>
bool read_members(JsonStreamReader& reader, T& out) {
  constexpr std::size_t count = record_detail::field_count<T>();
  std::array<bool, count> seen{};
  bool ok = reader.members([&](const std::string& key) {
    std::size_t index = record_detail::field_index<T>(key);
    if (index == count) return reader.colon() && reader.skip_value();
    if (seen[index]) return reader.unpositioned(duplicate_field(key));
    seen[index] = true;
    return reader.colon() && record_detail::visit_field<T, bool>(index, [&](const auto& field) {
             return read_next(reader, out.*(field.member));
           });
  });
  if (!ok) return false;
  constexpr auto keys = record_detail::field_keys<T>();
  constexpr auto presences = record_detail::field_presences<T>();
  for (std::size_t i = 0; i < count; ++i) {
    if (!seen[i] && presences[i] == Presence::required) return reader.unpositioned(missing_field(keys[i]));
  }
  return true;
}

// The array form: the values in field order, all of them.
template <JsonRecord T>
bool read_elements(JsonStreamReader& reader, T& out) {
  constexpr std::size_t count = record_detail::field_count<T>();
  bool first = true;
  for (std::size_t i = 0; i < count; ++i) {
    bool more = false;
    if (!reader.next_element(first, more)) return false;
    if (!more) return reader.unpositioned(invalid_length(i, record_detail::length_expectation<T>()));
    bool ok = record_detail::visit_field<T, bool>(
        i, [&](const auto& field) { return read_next(reader, out.*(field.member)); });
    if (!ok) return false;
  }
  return true;
}

// A value of the member's type from the token just read; a container's bracket is still ahead. Keys that a
// record does not list are skipped, whatever its description says: the service may add keys.
template <class T>
bool take(JsonStreamReader& reader, JsonToken& token, T& out) {
  if constexpr (std::is_same_v<T, JsonValue>) {
    return reader.value(token, out);
  } else if constexpr (JsonRecord<T>) {
    if (!token.is_container()) return wrong_type(reader, token, record_detail::struct_expectation<T>());
    bool object = token.kind == JsonToken::Kind::object;
    return reader.container([&] { return object ? read_members(reader, out) : read_elements(reader, out); });
  } else if constexpr (IsList<T>::value) {
    if (token.kind != JsonToken::Kind::array) return wrong_type(reader, token, JsonCodec<T>::expectation);
    return reader.container([&] {
      return reader.elements([&] {
        typename T::value_type item{};
        if (!read_next(reader, item)) return false;
        out.push_back(std::move(item));
        return true;
      });
    });
  } else {
    // A scalar (text, count, flag, or an optional one) goes through its codec: the same checks and messages
    // as the tree reader's. A container met here is named without being read.
    static_assert(!JsonEnumeration<T>, "an enumeration's single-key object form is not read here");
    if (auto ok = JsonCodec<T>::read(token.found(), out); !ok) return reader.peek_error(ok.error());
    return true;
  }
}

template <class T>
bool read_next(JsonStreamReader& reader, T& out) {
  JsonToken token;
  return reader.next_token(token) && take(reader, token, out);
}

template <class T>
MessageRead<T> read_document(std::string_view bytes) {
  // A record's own levels count towards the depth, as its values' do.
  JsonStreamReader reader(bytes, kJsonMaxDepth);
  T out{};
  if (!read_next(reader, out) || !reader.end_document()) return std::unexpected(reader.take_error());
  return out;
}

}  // namespace

MessageRead<HeartbeatResponse> read_heartbeat_response(std::string_view bytes) {
  return read_document<HeartbeatResponse>(bytes);
}

MessageRead<PendingCommandsResponse> read_pending_commands_response(std::string_view bytes) {
  return read_document<PendingCommandsResponse>(bytes);
}

MessageRead<StoredCommandResult> read_stored_command_result(std::string_view text) {
  return read_document<StoredCommandResult>(text);
}

MessageRead<JsonValue> read_json_document(std::string_view text) {
  return read_document<JsonValue>(text);
}

}  // namespace velmorant
