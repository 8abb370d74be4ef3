#pragma once

// Records declared once. A record is a plain struct plus a specialisation of RecordDescription that names
// its keys in declared order; enumerations name their wire names in EnumDescription. The compact writer
// (write_json / to_json_text) and the generic request reader (read_json) both walk those tables, so key
// order, array form and message lists cannot drift apart.
//
//   template <> struct RecordDescription<HealthReply> {
//     static constexpr std::string_view name = "HealthReply";
//     static constexpr auto fields = std::tuple{required("status", &HealthReply::status), ...};
//   };
//
// Optional members: `static constexpr bool ignore_unknown_keys = true;` (snapshot records), and for the
// cases of a tagged error `static constexpr std::string_view tag_key = "code", tag = "invalidEndpoint";`.

#include <array>
#include <concepts>
#include <cstdint>
#include <expected>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "support/int128.hpp"
#include "support/json_copy.hpp"
#include "support/json_found.hpp"
#include "support/json_parse.hpp"
#include "support/json_value.hpp"
#include "support/json_write.hpp"
#include "support/return_if_error.hpp"

namespace velmorant {

template <class T>
struct RecordDescription;
template <class T>
struct EnumDescription;

template <class T>
concept JsonRecord = requires {
  RecordDescription<T>::name;
  RecordDescription<T>::fields;
};
// clang-format 14 garbles requires clauses.
// clang-format off
template <class T>
concept JsonEnumeration = requires { EnumDescription<T>::wire_names; } && std::is_enum_v<T>;
// clang-format on

enum class Presence { required, optional, defaulted };

template <class Record, class Member>
struct FieldDescription {
  using record_type = Record;
  using member_type = Member;
  std::string_view key;
  Member Record::*member;
  Presence presence;
};

// A key that must be present (a JSON-value member still accepts null).
template <class Record, class Member>
constexpr FieldDescription<Record, Member> required(std::string_view key, Member Record::*member) {
  return {key, member, Presence::required};
}
// A std::optional member: an absent key or null gives none.
template <class Record, class Member>
constexpr FieldDescription<Record, std::optional<Member>> optional(std::string_view key,
                                                                   std::optional<Member> Record::*member) {
  return {key, member, Presence::optional};
}
// An absent key gives the member's value-initialised default (null is still refused).
template <class Record, class Member>
constexpr FieldDescription<Record, Member> defaulted(std::string_view key, Member Record::*member) {
  return {key, member, Presence::defaulted};
}

using ReadResult = std::expected<void, std::string>;

template <class T>
struct JsonCodec;

// ---- Reading ----

template <class T>
std::expected<T, std::string> read_json(const JsonValue& value) {
  T out{};
  VELMORANT_RETURN_IF_ERROR(JsonCodec<T>::read(value, out));
  return out;
}

inline std::string invalid_type(const JsonValue& found, std::string_view expectation) {
  return "invalid type: " + describe_found(found) + ", expected " + std::string(expectation);
}
inline std::string invalid_value(const JsonValue& found, std::string_view expectation) {
  return "invalid value: " + describe_found(found) + ", expected " + std::string(expectation);
}
inline std::string invalid_length(std::size_t found, std::string_view expectation) {
  return "invalid length " + std::to_string(found) + ", expected " + std::string(expectation);
}
inline std::string missing_field(std::string_view key) {
  return "missing field `" + std::string(key) + "`";
}
inline std::string duplicate_field(std::string_view key) {
  return "duplicate field `" + std::string(key) + "`";
}

// ---- Writing ----

template <class T>
void write_json(JsonWriter& writer, const T& value) {
  JsonCodec<T>::write(writer, value);
}

template <class T>
std::string to_json_text(const T& value) {
  std::string out;
  JsonWriter writer(out);
  write_json(writer, value);
  return out;
}

// The record as a value tree: every object's keys in byte order (how error records reach the page).
template <class T>
std::expected<JsonValue, std::string> to_json_value(const T& value) {
  return parse_json(to_json_text(value));
}

// ---- Codecs of the value kinds ----

template <>
struct JsonCodec<std::string> {
  static constexpr std::string_view expectation = "a string";
  static ReadResult read(const JsonValue& value, std::string& out) {
    if (!value.is_string()) return std::unexpected(invalid_type(value, expectation));
    out = value.get_ref<const std::string&>();
    return {};
  }
  static void write(JsonWriter& writer, const std::string& value) { writer.string(value); }
};

template <>
struct JsonCodec<bool> {
  static constexpr std::string_view expectation = "a boolean";
  static ReadResult read(const JsonValue& value, bool& out) {
    if (!value.is_boolean()) return std::unexpected(invalid_type(value, expectation));
    out = value.get<bool>();
    return {};
  }
  static void write(JsonWriter& writer, bool value) { writer.boolean(value); }
};

template <class T>
constexpr std::string_view unsigned_width_name() {
  if constexpr (std::is_same_v<T, std::uint8_t>) return "u8";
  if constexpr (std::is_same_v<T, std::uint16_t>) return "u16";
  if constexpr (std::is_same_v<T, std::uint32_t>) return "u32";
  if constexpr (std::is_same_v<T, std::uint64_t>) return "u64";
  if constexpr (std::is_same_v<T, u128>) return "u128";
}

// Unsigned integers only from an integer number in range; a whole float is still a type error.
// clang-format 14 garbles requires clauses.
// clang-format off
template <class T>
  requires(std::is_same_v<T, std::uint8_t> || std::is_same_v<T, std::uint16_t> ||
           std::is_same_v<T, std::uint32_t> || std::is_same_v<T, std::uint64_t> || std::is_same_v<T, u128>)
struct JsonCodec<T> {
  // clang-format on
  static constexpr std::string_view expectation = unsigned_width_name<T>();
  static ReadResult read(const JsonValue& value, T& out) {
    if (value.is_number_unsigned()) {
      std::uint64_t number = value.get<std::uint64_t>();
      if constexpr (!std::is_same_v<T, u128>) {
        if (number > std::numeric_limits<T>::max()) return std::unexpected(invalid_value(value, expectation));
      }
      out = static_cast<T>(number);
      return {};
    }
    if (value.is_number_integer()) return std::unexpected(invalid_value(value, expectation));
    return std::unexpected(invalid_type(value, expectation));
  }
  static void write(JsonWriter& writer, T value) {
    if constexpr (std::is_same_v<T, u128>) {
      writer.unsigned_128(value);
    } else {
      writer.unsigned_integer(value);
    }
  }
};

// Any JSON value, null included, kept with its number kinds.
template <>
struct JsonCodec<JsonValue> {
  static constexpr std::string_view expectation = "any valid JSON value";
  static ReadResult read(const JsonValue& value, JsonValue& out) {
    out = copy_json_value(value);
    return {};
  }
  static void write(JsonWriter& writer, const JsonValue& value) { writer.value(value); }
};

template <class T>
struct JsonCodec<std::vector<T>> {
  static constexpr std::string_view expectation = "a sequence";
  static ReadResult read(const JsonValue& value, std::vector<T>& out) {
    if (!value.is_array()) return std::unexpected(invalid_type(value, expectation));
    out.clear();
    out.reserve(value.size());
    for (const JsonValue& element : value) {
      T item{};
      VELMORANT_RETURN_IF_ERROR(JsonCodec<T>::read(element, item));
      out.push_back(std::move(item));
    }
    return {};
  }
  static void write(JsonWriter& writer, const std::vector<T>& values) {
    writer.begin_array();
    for (const T& item : values) JsonCodec<T>::write(writer, item);
    writer.end_array();
  }
};

// Written as null when absent; reading of optional fields goes through the field's presence rules.
template <class T>
struct JsonCodec<std::optional<T>> {
  static constexpr std::string_view expectation = JsonCodec<T>::expectation;
  static ReadResult read(const JsonValue& value, std::optional<T>& out) {
    if (value.is_null()) {
      out.reset();
      return {};
    }
    T item{};
    VELMORANT_RETURN_IF_ERROR(JsonCodec<T>::read(value, item));
    out = std::move(item);
    return {};
  }
  static void write(JsonWriter& writer, const std::optional<T>& value) {
    if (value) {
      JsonCodec<T>::write(writer, *value);
    } else {
      writer.null();
    }
  }
};

// An ordered map from text to a value, written with its keys in byte order.
template <class T>
struct JsonCodec<std::map<std::string, T>> {
  static constexpr std::string_view expectation = "a map";
  static ReadResult read(const JsonValue& value, std::map<std::string, T>& out) {
    if (!value.is_object()) return std::unexpected(invalid_type(value, expectation));
    out.clear();
    for (auto it = value.begin(); it != value.end(); ++it) {
      T item{};
      VELMORANT_RETURN_IF_ERROR(JsonCodec<T>::read(it.value(), item));
      out.emplace(it.key(), std::move(item));
    }
    return {};
  }
  static void write(JsonWriter& writer, const std::map<std::string, T>& values) {
    writer.begin_object();
    for (const auto& [key, item] : values) {
      writer.key(key);
      JsonCodec<T>::write(writer, item);
    }
    writer.end_object();
  }
};

// ---- Enumerations: a wire-name string, or a single-key object whose value is null ----

template <JsonEnumeration E>
struct JsonCodec<E> {
  static constexpr std::string_view expectation = "string or map";
  static constexpr const auto& names() { return EnumDescription<E>::wire_names; }

  static std::optional<E> find(std::string_view name) {
    for (std::size_t i = 0; i < names().size(); ++i) {
      if (names()[i] == name) return static_cast<E>(i);
    }
    return std::nullopt;
  }
  static std::string unknown_variant(std::string_view name) {
    return "unknown variant `" + std::string(name) + "`, expected " + describe_name_list(names());
  }
  static ReadResult read(const JsonValue& value, E& out) {
    if (value.is_string()) {
      const auto& name = value.get_ref<const std::string&>();
      auto found = find(name);
      if (!found) return std::unexpected(unknown_variant(name));
      out = *found;
      return {};
    }
    if (value.is_object()) {
      if (value.size() != 1)
        return std::unexpected(std::string("invalid value: map, expected map with a single key"));
      auto member = value.begin();
      auto found = find(member.key());
      if (!found) return std::unexpected(unknown_variant(member.key()));
      if (!member.value().is_null()) return std::unexpected(invalid_type(member.value(), "unit"));
      out = *found;
      return {};
    }
    return std::unexpected(invalid_type(value, expectation));
  }
  static void write(JsonWriter& writer, E value) { writer.string(wire_name(value)); }
  static std::string_view wire_name(E value) { return names()[static_cast<std::size_t>(value)]; }
};

template <JsonEnumeration E>
std::string_view wire_name(E value) {
  return JsonCodec<E>::wire_name(value);
}

// ---- Records ----

namespace record_detail {

template <class T>
constexpr bool ignores_unknown_keys() {
  if constexpr (requires { RecordDescription<T>::ignore_unknown_keys; }) {
    return RecordDescription<T>::ignore_unknown_keys;
  } else {
    return false;
  }
}

template <class T>
constexpr auto field_count() {
  return std::tuple_size_v<std::remove_cvref_t<decltype(RecordDescription<T>::fields)>>;
}

template <class T>
constexpr auto field_keys() {
  return std::apply(
      [](const auto&... field) { return std::array<std::string_view, sizeof...(field)>{field.key...}; },
      RecordDescription<T>::fields);
}

template <class T>
constexpr auto field_presences() {
  return std::apply(
      [](const auto&... field) { return std::array<Presence, sizeof...(field)>{field.presence...}; },
      RecordDescription<T>::fields);
}

// The index of the field with this key, or the field count when none has it.
template <class T>
std::size_t field_index(std::string_view key) {
  constexpr auto keys = field_keys<T>();
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (keys[i] == key) return i;
  }
  return keys.size();
}

// Calls fn(field) for the field at a runtime index and answers what it answers.
// clang-format 14 splits an immediately invoked template lambda from its call.
// clang-format off
template <class T, class Result = ReadResult, class Fn>
Result visit_field(std::size_t index, Fn&& fn) {
  return [&]<std::size_t... I>(std::index_sequence<I...>) {
    Result result{};
    (void)((I == index ? (result = fn(std::get<I>(RecordDescription<T>::fields)), true) : false) || ...);
    return result;
  }(std::make_index_sequence<field_count<T>()>{});
}
// clang-format on

template <class Field>
ReadResult read_field_value(const Field& field, const JsonValue& value, typename Field::record_type& record) {
  using Member = typename Field::member_type;
  auto& member = record.*(field.member);
  if (field.presence == Presence::optional && value.is_null()) {
    member = Member{};
    return {};
  }
  return JsonCodec<Member>::read(value, member);
}

template <class Field>
ReadResult read_missing_field(const Field& field, typename Field::record_type& record) {
  using Member = typename Field::member_type;
  switch (field.presence) {
    case Presence::required:
      return std::unexpected(missing_field(field.key));
    case Presence::optional:
    case Presence::defaulted:
      record.*(field.member) = Member{};
      return {};
  }
  return {};
}

template <class T>
std::string struct_expectation() {
  return "struct " + std::string(RecordDescription<T>::name);
}

inline std::string element_count_text(std::size_t count) {
  return std::to_string(count) + (count == 1 ? " element" : " elements");
}

// What a record given as an array of too few values was expected to hold.
template <class T>
std::string length_expectation() {
  return struct_expectation<T>() + " with " + element_count_text(field_count<T>());
}

template <class T>
ReadResult read_object_form(const JsonValue& value, T& record) {
  constexpr auto keys = field_keys<T>();
  std::array<bool, keys.size()> seen{};
  for (auto it = value.begin(); it != value.end(); ++it) {
    std::size_t index = field_index<T>(it.key());
    if (index == keys.size()) {
      if constexpr (ignores_unknown_keys<T>()) continue;
      return std::unexpected("unknown field `" + it.key() + "`, expected " + describe_name_list(keys));
    }
    seen[index] = true;
    const JsonValue& member = it.value();
    auto ok =
        visit_field<T>(index, [&](const auto& field) { return read_field_value(field, member, record); });
    if (!ok) return ok;
  }
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (seen[i]) continue;
    auto ok = visit_field<T>(i, [&](const auto& field) { return read_missing_field(field, record); });
    if (!ok) return ok;
  }
  return {};
}

template <class T>
ReadResult read_array_form(const JsonValue& value, T& record) {
  constexpr std::size_t count = field_count<T>();
  for (std::size_t i = 0; i < count; ++i) {
    ReadResult ok;
    if (i < value.size()) {
      ok = visit_field<T>(i, [&](const auto& field) { return read_field_value(field, value[i], record); });
    } else {
      ok = visit_field<T>(i, [&](const auto& field) -> ReadResult {
        // A defaulted field past the end takes its default; any other field needs its position.
        if (field.presence == Presence::defaulted) return read_missing_field(field, record);
        return std::unexpected(invalid_length(i, length_expectation<T>()));
      });
    }
    if (!ok) return ok;
  }
  if (value.size() > count) {
    return std::unexpected(invalid_length(value.size(), "fewer elements in array"));
  }
  return {};
}

template <class T>
void write_fields(JsonWriter& writer, const T& record) {
  std::apply(
      [&](const auto&... field) {
        ((writer.key(field.key), JsonCodec<typename std::remove_cvref_t<decltype(field)>::member_type>::write(
                                     writer, record.*(field.member))),
         ...);
      },
      RecordDescription<T>::fields);
}

}  // namespace record_detail

template <JsonRecord T>
struct JsonCodec<T> {
  static std::string expectation_text() { return record_detail::struct_expectation<T>(); }
  static ReadResult read(const JsonValue& value, T& out) {
    if (value.is_object()) return record_detail::read_object_form(value, out);
    if (value.is_array()) return record_detail::read_array_form(value, out);
    return std::unexpected(invalid_type(value, expectation_text()));
  }
  static void write(JsonWriter& writer, const T& value) {
    writer.begin_object();
    if constexpr (requires { RecordDescription<T>::tag_key; }) {
      writer.key(RecordDescription<T>::tag_key);
      writer.string(RecordDescription<T>::tag);
    }
    record_detail::write_fields(writer, value);
    writer.end_object();
  }
};

// A tagged union of records (error records): each case writes its tag first, then its fields. Reading is
// left to the records that need it, as their tagging rules differ.
// clang-format 14 garbles requires clauses.
// clang-format off
template <class... Cases>
  requires(JsonRecord<Cases> && ...)
struct JsonCodec<std::variant<Cases...>> {
  // clang-format on
  static void write(JsonWriter& writer, const std::variant<Cases...>& value) {
    std::visit([&](const auto& item) { JsonCodec<std::remove_cvref_t<decltype(item)>>::write(writer, item); },
               value);
  }
};

// Records with no fields (a case that carries only its tag).
// clang-format off
#define VELMORANT_NO_FIELDS std::tuple<>{}
// clang-format on

}  // namespace velmorant
