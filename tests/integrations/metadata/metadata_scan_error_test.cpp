/*
 * Checks the exact compact JSON that serialize_metadata_scan_error writes for each kind of scan
 * error, and which keys each code carries. Keys come out in sorted order. Codes that report a
 * status write it as a number or as null. The invalidTimeout, emptyMetadata and internal codes
 * carry no status or retryable key at all.
 */
#include "integrations/metadata/metadata_scan_error.hpp"

#include <gtest/gtest.h>

#include "support/json_write.hpp"

namespace velmorant {
namespace {

TEST(MetadataScanError, ReachesThePageWithSortedKeysAndNullStatus) {
  struct Case {
    const char* shows;
    MetadataScanError error;
    std::string text;
  };
  // The timeout case shows the limit passed in being written into the reason text. emptyMetadata
  // is built from a snapshot build failure and then converted, while the internal error is used
  // directly as a scan error.
  const std::vector<Case> cases = {
      {"a refused status, status as a number",
       document_unavailable_error(ODataDocumentKind::ServiceDocument, 404, false),
       R"({"code":"serviceDocumentUnavailable","remediation":"Verify that the OData service root is published and )"
       R"(reachable from this workstation.","retryable":false,"status":404})"},
      {"no status is written as null, never left out", document_too_large_error(ODataDocumentKind::Metadata),
       R"({"code":"metadataUnavailable","remediation":"The OData $metadata response exceeded the 16 MB size limit. )"
       R"(Reduce the number of published objects or contact your 1C administrator.","retryable":false,"status":null})"},
      {"the client build failure", http_client_unavailable_error(),
       R"({"code":"metadataUnavailable","remediation":"Retry the metadata scan. If the issue persists, check the )"
       R"(local agent network stack.","retryable":true,"status":null})"},
      {"the limit is filled in", timeout_out_of_range_error(120000),
       R"({"code":"invalidTimeout","reason":"timeoutMs must be between 1 and 120000.","remediation":"Use a )"
       R"(bounded timeout to avoid hanging the local agent."})"},
      {"emptyMetadata carries only its remediation", to_metadata_scan_error(empty_metadata_failure()),
       R"({"code":"emptyMetadata","remediation":"Verify that the 1C OData publication exposes at least one )"
       R"(metadata object to this user."})"},
      {"internal carries only its reason", InternalScanError{"metadata snapshot serialization failed: bad"},
       R"({"code":"internal","reason":"metadata snapshot serialization failed: bad"})"},
  };
  // The case description is printed on a mismatch, so a failure names its case.
  for (const auto& c : cases) {
    EXPECT_EQ(to_compact_text(serialize_metadata_scan_error(c.error)), c.text) << c.shows;
  }
}

}  // namespace
}  // namespace velmorant
