/*
 * Builds every MetadataScanError the scan can answer with, and turns one into JSON or into its
 * code. The endpoint gate's errors all go through one helper, so they share a case. Fetch errors
 * take their case from the document kind. The reader's build failures land in the XmlParse or
 * EmptyMetadata case. Both serialisation and code lookup read the RecordDescription of the
 * variant's active case.
 */
#include "integrations/metadata/metadata_scan_error.hpp"

#include <string>
#include <type_traits>

namespace velmorant {

namespace {

// Shared by the two endpoint errors about credential-like material.
constexpr std::string_view kCredentialsRemediation =
    "Provide only the OData service root. Store credentials in secure local storage.";
// Shared by the not-a-URL and wrong-scheme endpoint errors.
constexpr std::string_view kUrlRemediation = "Provide a valid http:// or https:// OData service root URL.";
// Same text as the build failures' XML remediation, so a UTF-8 failure reads the same as a reader
// failure.
constexpr std::string_view kXmlRemediation = "Check the 1C OData publication and retry the scan.";

// All seven endpoint-gate errors pass through here, so they share the InvalidEndpoint case and its
// invalidEndpoint code; the views are copied into owned strings.
MetadataScanError invalid_endpoint(std::string_view reason, std::string_view remediation) {
  return InvalidEndpointError{std::string{reason}, std::string{remediation}};
}

}  // namespace

JsonValue serialize_metadata_scan_error(const MetadataScanError& error) {
  // The writer cannot produce text that fails to parse back for these fields.
  auto value = to_json_value(error);
  return value ? std::move(*value) : JsonValue(to_json_text(error));
}

std::string_view metadata_scan_error_code(const MetadataScanError& error) {
  // The visitor returns the active case's RecordDescription tag, so an XmlParseError yields
  // "xmlParse" and an InternalScanError yields "internal".
  return std::visit(
      [](const auto& item) { return RecordDescription<std::remove_cvref_t<decltype(item)>>::tag; }, error);
}

MetadataScanError empty_endpoint_error() {
  return invalid_endpoint("Endpoint cannot be empty.", "Provide the 1C OData service root URL.");
}
MetadataScanError endpoint_secret_error() {
  return invalid_endpoint("Endpoint appears to contain credentials or token-like material.",
                          kCredentialsRemediation);
}
MetadataScanError endpoint_not_url_error() {
  return invalid_endpoint("Endpoint is not a valid URL.", kUrlRemediation);
}
MetadataScanError endpoint_scheme_error() {
  return invalid_endpoint("Endpoint must use http or https.", kUrlRemediation);
}
MetadataScanError endpoint_credentials_error() {
  return invalid_endpoint("Endpoint must not include username or password components.",
                          kCredentialsRemediation);
}
MetadataScanError endpoint_query_error() {
  return invalid_endpoint("Endpoint must not include query strings or fragments.",
                          "Provide the clean OData service root URL.");
}
MetadataScanError endpoint_not_normalized_error() {
  return invalid_endpoint("Endpoint could not be normalized.", "Check the URL path.");
}

MetadataScanError empty_auth_ref_error() {
  return InvalidAuthRefError{"authRef cannot be empty when provided.",
                             "Omit authRef or provide an opaque secure credential reference."};
}
MetadataScanError auth_ref_secret_error() {
  return InvalidAuthRefError{"authRef appears to contain secret material.",
                             "Use an opaque secure-storage reference, not a credential value."};
}

// The limit is spliced into the reason; with a limit of 600000 it reads "timeoutMs must be between
// 1 and 600000.".
MetadataScanError timeout_out_of_range_error(std::uint64_t max_timeout_ms) {
  return InvalidTimeoutError{"timeoutMs must be between 1 and " + std::to_string(max_timeout_ms) + ".",
                             "Use a bounded timeout to avoid hanging the local agent."};
}

// No request was sent, so status is absent. The error is marked retryable and is reported under
// the metadataUnavailable code rather than a code of its own.
MetadataScanError http_client_unavailable_error() {
  return MetadataUnavailableError{
      .status = std::nullopt,
      .retryable = true,
      .remediation = "Retry the metadata scan. If the issue persists, check the local agent network stack."};
}

// kind picks the case and its remediation; status and retryable are passed through unchanged.
MetadataScanError document_unavailable_error(ODataDocumentKind kind, std::optional<std::uint16_t> status,
                                             bool retryable) {
  if (kind == ODataDocumentKind::ServiceDocument)
    return ServiceDocumentUnavailableError{
        .status = status,
        .retryable = retryable,
        .remediation =
            "Verify that the OData service root is published and reachable from this workstation."};
  return MetadataUnavailableError{
      .status = status,
      .retryable = retryable,
      .remediation = "Verify that the OData $metadata endpoint is published and accessible to this user."};
}

// Both cases leave status absent and set retryable to false.
MetadataScanError document_too_large_error(ODataDocumentKind kind) {
  if (kind == ODataDocumentKind::ServiceDocument)
    return ServiceDocumentUnavailableError{.status = std::nullopt,
                                           .retryable = false,
                                           .remediation =
                                               "The OData service document response exceeded the 16 MB size "
                                               "limit. Contact your 1C administrator."};
  return MetadataUnavailableError{.status = std::nullopt,
                                  .retryable = false,
                                  .remediation =
                                      "The OData $metadata response exceeded the 16 MB size limit. "
                                      "Reduce the number of published objects or contact your 1C "
                                      "administrator."};
}

// Reported under the xmlParse code with the shared XML remediation.
MetadataScanError metadata_not_utf8_error() {
  return XmlParseError{"The OData $metadata response is not valid UTF-8.", std::string{kXmlRemediation}};
}
// xml_parse keeps both texts; empty_metadata keeps only the remediation, since EmptyMetadataError
// has no reason field.
MetadataScanError to_metadata_scan_error(const MetadataBuildFailure& failure) {
  switch (failure.kind) {
    case MetadataBuildFailureKind::xml_parse:
      return XmlParseError{failure.reason, failure.remediation};
    case MetadataBuildFailureKind::empty_metadata:
      return EmptyMetadataError{failure.remediation};
  }
  // Reached only if kind holds a value outside both enumerators; such a failure is reported as an
  // XML parse error.
  return XmlParseError{failure.reason, failure.remediation};
}

}  // namespace velmorant
