/*
 * Decodes a OneCInfobaseTarget from JSON in one of two shapes: an object whose "kind" field names
 * the variant and whose other fields belong to it, or an array whose first element is the kind and
 * whose later elements are the fields. Both shapes turn the kind text into an InfobaseKind, gather
 * the remaining fields, and pass them to the File or Server record codec. The target's variant is
 * replaced only after that codec has read the fields without error. Any JSON value that is neither
 * an object nor an array is an invalid-type error naming the expectation.
 */
#include "integrations/epf_runner/preflight_request.hpp"

#include <algorithm>

#include "support/return_if_error.hpp"

namespace velmorant {
namespace {

constexpr std::string_view kTagKey = "kind";

enum class InfobaseKind { file, server };

// Only the exact, case-sensitive texts "file" and "server" are accepted. A non-string tag is a
// type error, and any other text gets a message naming both allowed variants.
std::expected<InfobaseKind, std::string> read_kind(const JsonValue& tag) {
  if (!tag.is_string()) return std::unexpected(invalid_type(tag, "variant identifier"));
  const auto& name = tag.get_ref<const std::string&>();
  if (name == "file") return InfobaseKind::file;
  if (name == "server") return InfobaseKind::server;
  return std::unexpected("unknown variant `" + name + "`, expected `file` or `server`");
}

template <class Variant>
ReadResult read_variant(const JsonValue& fields, OneCInfobaseTarget& out) {
  // A fresh variant is filled here, so a failed read leaves out.target as it was.
  Variant variant{};
  VELMORANT_RETURN_IF_ERROR(JsonCodec<Variant>::read(fields, variant));
  out.target = std::move(variant);
  return {};
}

ReadResult read_variant_fields(InfobaseKind kind, const JsonValue& fields, OneCInfobaseTarget& out) {
  if (kind == InfobaseKind::file) return read_variant<OneCInfobaseTarget::File>(fields, out);
  return read_variant<OneCInfobaseTarget::Server>(fields, out);
}

ReadResult read_object_form(const JsonValue& value, OneCInfobaseTarget& out) {
  auto tag = value.find(kTagKey);
  if (tag == value.end()) return std::unexpected(std::string("missing field `kind`"));
  VELMORANT_ASSIGN_OR_RETURN(const InfobaseKind kind, read_kind(*tag));
  // The tag is erased from a copy, so the variant codec sees only the remaining fields and the
  // caller's value is left unchanged.
  JsonValue fields = value;
  fields.erase(std::string(kTagKey));
  return read_variant_fields(kind, fields, out);
}

ReadResult read_array_form(const JsonValue& value, OneCInfobaseTarget& out) {
  // An empty array has no kind element, so it is reported in the same words as an object that
  // lacks the tag.
  if (value.empty()) return std::unexpected(std::string("missing field `kind`"));
  VELMORANT_ASSIGN_OR_RETURN(const InfobaseKind kind, read_kind(value[0]));
  // File takes one field after the kind, and Server takes two.
  const std::size_t field_count = kind == InfobaseKind::file ? 1 : 2;
  const std::size_t given = value.size() - 1;
  // The fields are read first, so a bad value among them is reported before a surplus element.
  JsonValue fields = JsonValue::array();
  // A short array is passed on as it is. For ["server", "a"], given is 1, so only ["a"] reaches
  // the Server codec.
  for (std::size_t i = 1; i <= std::min(given, field_count); ++i) fields.push_back(value[i]);
  VELMORANT_RETURN_IF_ERROR(read_variant_fields(kind, fields, out));
  // For ["file", "p", "x"], given is 2 against a field_count of 1, which gives "invalid length 2,
  // expected 1 element in sequence".
  if (given > field_count) {
    return std::unexpected("invalid length " + std::to_string(given) + ", expected " +
                           std::to_string(field_count) + (field_count == 1 ? " element" : " elements") +
                           " in sequence");
  }
  return {};
}

}  // namespace

ReadResult JsonCodec<OneCInfobaseTarget>::read(const JsonValue& value, OneCInfobaseTarget& out) {
  if (value.is_object()) return read_object_form(value, out);
  if (value.is_array()) return read_array_form(value, out);
  return std::unexpected(invalid_type(value, expectation));
}

}  // namespace velmorant
