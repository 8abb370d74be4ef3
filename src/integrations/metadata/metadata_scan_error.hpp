#pragma once

// The one failure record of the metadata scan, and the catalogue of its instances: every text that the
// scan can answer with is made here and nowhere else.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>

#include "integrations/metadata/metadata_build_failure.hpp"
#include "support/json_record.hpp"
#include "support/json_value.hpp"

namespace velmorant {

struct InvalidEndpointError {
  std::string reason;
  std::string remediation;
};
struct InvalidAuthRefError {
  std::string reason;
  std::string remediation;
};
struct InvalidTimeoutError {
  std::string reason;
  std::string remediation;
};
struct ServiceDocumentUnavailableError {
  std::optional<std::uint16_t> status;
  bool retryable = false;
  std::string remediation;
};
struct MetadataUnavailableError {
  std::optional<std::uint16_t> status;
  bool retryable = false;
  std::string remediation;
};
struct XmlParseError {
  std::string reason;
  std::string remediation;
};
struct EmptyMetadataError {
  std::string remediation;
};
struct InternalScanError {
  std::string reason;
};

using MetadataScanError = std::variant<InvalidEndpointError, InvalidAuthRefError, InvalidTimeoutError,
                                       ServiceDocumentUnavailableError, MetadataUnavailableError,
                                       XmlParseError, EmptyMetadataError, InternalScanError>;

// Which document a fetch was after: it chooses the error's code and remediation texts.
enum class ODataDocumentKind { ServiceDocument, Metadata };

// The record as a JSON object with "code" beside the case's fields (keys in byte order, as a value tree).
JsonValue serialize_metadata_scan_error(const MetadataScanError& error);

// The case's "code", such as "invalidEndpoint".
std::string_view metadata_scan_error_code(const MetadataScanError& error);

// ---- The catalogue ----

// Endpoint gate.
MetadataScanError empty_endpoint_error();
MetadataScanError endpoint_secret_error();
MetadataScanError endpoint_not_url_error();
MetadataScanError endpoint_scheme_error();
MetadataScanError endpoint_credentials_error();
MetadataScanError endpoint_query_error();
MetadataScanError endpoint_not_normalized_error();
// authRef gate.
MetadataScanError empty_auth_ref_error();
MetadataScanError auth_ref_secret_error();
// Time-out gate; the limit is filled in.
MetadataScanError timeout_out_of_range_error(std::uint64_t max_timeout_ms);
// The scan's HTTP client could not be built.
MetadataScanError http_client_unavailable_error();
// A fetch that got no response, a status outside 2xx or a broken body.
MetadataScanError document_unavailable_error(ODataDocumentKind kind, std::optional<std::uint16_t> status,
                                             bool retryable);
// A body above the size limit, declared or counted.
MetadataScanError document_too_large_error(ODataDocumentKind kind);
// The body of $metadata.
MetadataScanError metadata_not_utf8_error();
// The EDMX reader's and the snapshot assembly's failures carry their own texts.
MetadataScanError to_metadata_scan_error(const MetadataBuildFailure& failure);

template <>
struct RecordDescription<InvalidEndpointError> {
  static constexpr std::string_view name = "InvalidEndpoint";
  static constexpr std::string_view tag_key = "code";
  static constexpr std::string_view tag = "invalidEndpoint";
  static constexpr auto fields = std::tuple{required("reason", &InvalidEndpointError::reason),
                                            required("remediation", &InvalidEndpointError::remediation)};
};
template <>
struct RecordDescription<InvalidAuthRefError> {
  static constexpr std::string_view name = "InvalidAuthRef";
  static constexpr std::string_view tag_key = "code";
  static constexpr std::string_view tag = "invalidAuthRef";
  static constexpr auto fields = std::tuple{required("reason", &InvalidAuthRefError::reason),
                                            required("remediation", &InvalidAuthRefError::remediation)};
};
template <>
struct RecordDescription<InvalidTimeoutError> {
  static constexpr std::string_view name = "InvalidTimeout";
  static constexpr std::string_view tag_key = "code";
  static constexpr std::string_view tag = "invalidTimeout";
  static constexpr auto fields = std::tuple{required("reason", &InvalidTimeoutError::reason),
                                            required("remediation", &InvalidTimeoutError::remediation)};
};
template <>
struct RecordDescription<ServiceDocumentUnavailableError> {
  static constexpr std::string_view name = "ServiceDocumentUnavailable";
  static constexpr std::string_view tag_key = "code";
  static constexpr std::string_view tag = "serviceDocumentUnavailable";
  static constexpr auto fields =
      std::tuple{optional("status", &ServiceDocumentUnavailableError::status),
                 required("retryable", &ServiceDocumentUnavailableError::retryable),
                 required("remediation", &ServiceDocumentUnavailableError::remediation)};
};
template <>
struct RecordDescription<MetadataUnavailableError> {
  static constexpr std::string_view name = "MetadataUnavailable";
  static constexpr std::string_view tag_key = "code";
  static constexpr std::string_view tag = "metadataUnavailable";
  static constexpr auto fields = std::tuple{optional("status", &MetadataUnavailableError::status),
                                            required("retryable", &MetadataUnavailableError::retryable),
                                            required("remediation", &MetadataUnavailableError::remediation)};
};
template <>
struct RecordDescription<XmlParseError> {
  static constexpr std::string_view name = "XmlParse";
  static constexpr std::string_view tag_key = "code";
  static constexpr std::string_view tag = "xmlParse";
  static constexpr auto fields = std::tuple{required("reason", &XmlParseError::reason),
                                            required("remediation", &XmlParseError::remediation)};
};
template <>
struct RecordDescription<EmptyMetadataError> {
  static constexpr std::string_view name = "EmptyMetadata";
  static constexpr std::string_view tag_key = "code";
  static constexpr std::string_view tag = "emptyMetadata";
  static constexpr auto fields = std::tuple{required("remediation", &EmptyMetadataError::remediation)};
};
template <>
struct RecordDescription<InternalScanError> {
  static constexpr std::string_view name = "Internal";
  static constexpr std::string_view tag_key = "code";
  static constexpr std::string_view tag = "internal";
  static constexpr auto fields = std::tuple{required("reason", &InternalScanError::reason)};
};

}  // namespace velmorant
