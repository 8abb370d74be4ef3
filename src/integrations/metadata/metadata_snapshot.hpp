/*
 * Declares the records of a metadata snapshot and how each one maps to JSON. A snapshot holds its
 * source, the collection time, a schema hash, the classified objects and the warnings. Each object
 * holds its fields, its key names and its references to other types. The RecordDescription and
 * EnumDescription specialisations give each member's JSON key and each kind's wire name. The
 * writers and the reader below pass those descriptions to the JSON codec.
 */
#pragma once

#include <array>
#include <compare>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "support/int128.hpp"
#include "support/json_record.hpp"
#include "support/json_value.hpp"

namespace velmorant {

// The 1C object classes; declaration order is the order in which objects sort (catalog first).
enum class ObjectKind {
  catalog,
  document,
  information_register,
  accumulation_register,
  accounting_register,
  constant,
  task,
  business_process,
  // Declared last, so objects of unknown kind sort after every named class; it is also
  // MetadataObject's default kind.
  unknown,
};

template <>
struct EnumDescription<ObjectKind> {
  // Indexed by declaration position: entry i names the kind declared i-th, so information_register
  // at 2 writes "information-register". A new kind needs its name at the same position and a
  // larger array size.
  static constexpr std::array<std::string_view, 9> wire_names{"catalog",
                                                              "document",
                                                              "information-register",
                                                              "accumulation-register",
                                                              "accounting-register",
                                                              "constant",
                                                              "task",
                                                              "business-process",
                                                              "unknown"};
};

// Kinds compare by their position in the declaration.
inline std::strong_ordering compare_object_kinds(ObjectKind a, ObjectKind b) {
  // Compares the underlying integers, so catalog (0) comes before document (1), and unknown (8)
  // comes after everything.
  return static_cast<int>(a) <=> static_cast<int>(b);
}

std::optional<ObjectKind> object_kind_from_wire_name(std::string_view name);

// One field of an object; every member is required in its JSON form.
struct MetadataField {
  std::string name;
  std::string type_name;
  // Defaults to true, so a field built without setting it counts as nullable.
  bool nullable = true;
  bool is_key = false;
  bool is_reference = false;

  bool operator==(const MetadataField&) const = default;
};

// A named link to another type, which is given by its type name.
struct MetadataReference {
  std::string name;
  std::string target_type;

  bool operator==(const MetadataReference&) const = default;
};

struct MetadataObject {
  std::string name;
  std::string resource_name;
  // Written and read through the wire names above, for example "accounting-register".
  ObjectKind object_kind = ObjectKind::unknown;
  std::vector<MetadataField> fields;
  // Key names as plain strings, stored beside the fields' own is_key flags.
  std::vector<std::string> keys;
  std::vector<MetadataReference> references;

  bool operator==(const MetadataObject&) const = default;
};

struct MetadataSource {
  std::string endpoint;
  std::string service_document_url;
  std::string metadata_url;
  // Both this and correlation_id are std::optional and are described with optional(), unlike the
  // three URL strings.
  std::optional<std::string> auth_ref;
  std::optional<std::string> correlation_id;

  bool operator==(const MetadataSource&) const = default;
};

struct MetadataSnapshot {
  std::string snapshot_id;
  MetadataSource source;
  // Milliseconds since the Unix epoch, held in 128 bits; the scan fills it from unix_millis_now.
  u128 collected_at_unix_ms = 0;
  std::string schema_hash;
  std::vector<MetadataObject> objects;
  std::vector<std::string> warnings;

  bool operator==(const MetadataSnapshot&) const = default;
};

// Snapshot records ignore keys they do not declare at every level: the page hands back whatever it kept.
template <>
struct RecordDescription<MetadataField> {
  static constexpr std::string_view name = "MetadataField";
  static constexpr bool ignore_unknown_keys = true;
  static constexpr auto fields =
      std::tuple{required("name", &MetadataField::name), required("typeName", &MetadataField::type_name),
                 required("nullable", &MetadataField::nullable), required("isKey", &MetadataField::is_key),
                 required("isReference", &MetadataField::is_reference)};
};

template <>
struct RecordDescription<MetadataReference> {
  static constexpr std::string_view name = "MetadataReference";
  static constexpr bool ignore_unknown_keys = true;
  static constexpr auto fields = std::tuple{required("name", &MetadataReference::name),
                                            required("targetType", &MetadataReference::target_type)};
};

template <>
struct RecordDescription<MetadataObject> {
  static constexpr std::string_view name = "MetadataObject";
  static constexpr bool ignore_unknown_keys = true;
  // objectKind goes through EnumDescription<ObjectKind>, so the JSON carries the hyphenated wire
  // name rather than the enumerator.
  static constexpr auto fields = std::tuple{required("name", &MetadataObject::name),
                                            required("resourceName", &MetadataObject::resource_name),
                                            required("objectKind", &MetadataObject::object_kind),
                                            required("fields", &MetadataObject::fields),
                                            required("keys", &MetadataObject::keys),
                                            required("references", &MetadataObject::references)};
};

template <>
struct RecordDescription<MetadataSource> {
  static constexpr std::string_view name = "MetadataSource";
  static constexpr bool ignore_unknown_keys = true;
  // Only authRef and correlationId are optional; endpoint and both URLs are required.
  static constexpr auto fields = std::tuple{
      required("endpoint", &MetadataSource::endpoint),
      required("serviceDocumentUrl", &MetadataSource::service_document_url),
      required("metadataUrl", &MetadataSource::metadata_url), optional("authRef", &MetadataSource::auth_ref),
      optional("correlationId", &MetadataSource::correlation_id)};
};

template <>
struct RecordDescription<MetadataSnapshot> {
  static constexpr std::string_view name = "MetadataSnapshot";
  static constexpr bool ignore_unknown_keys = true;
  static constexpr auto fields =
      std::tuple{required("snapshotId", &MetadataSnapshot::snapshot_id),
                 required("source", &MetadataSnapshot::source),
                 required("collectedAtUnixMs", &MetadataSnapshot::collected_at_unix_ms),
                 required("schemaHash", &MetadataSnapshot::schema_hash),
                 required("objects", &MetadataSnapshot::objects),
                 required("warnings", &MetadataSnapshot::warnings)};
};

// The compact JSON text of a snapshot: the whole success reply of a scan.
std::string write_metadata_snapshot(const MetadataSnapshot& snapshot);

// A JSON array of objects, each element byte for byte as inside the snapshot text.
std::string write_metadata_objects(const std::vector<MetadataObject>& objects);

// Reads a snapshot handed back by the page; checks its JSON shape only, never its hash or order.
std::expected<MetadataSnapshot, std::string> read_metadata_snapshot(const JsonValue& value);

}  // namespace velmorant
