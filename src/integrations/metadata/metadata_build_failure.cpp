/*
 * Builds the failures that the $metadata reader and snapshot assembly report;
 * to_metadata_scan_error later maps each one to an XmlParse or EmptyMetadata scan error.
 */
#include "integrations/metadata/metadata_build_failure.hpp"

namespace velmorant {
namespace {

// Both XML failures give this same remediation.
constexpr const char* kXmlRemediation = "Check the 1C OData publication and retry the scan.";

}  // namespace

MetadataBuildFailure xml_not_well_formed_failure() {
  return {MetadataBuildFailureKind::xml_parse, "The OData $metadata response is not well-formed XML.",
          kXmlRemediation};
}

MetadataBuildFailure xml_attribute_unreadable_failure() {
  return {MetadataBuildFailureKind::xml_parse, "An XML attribute could not be parsed.", kXmlRemediation};
}

// The reason stays empty because the EmptyMetadata scan error keeps only the remediation.
MetadataBuildFailure empty_metadata_failure() {
  return {MetadataBuildFailureKind::empty_metadata, "",
          "Verify that the 1C OData publication exposes at least one metadata object to this user."};
}

}  // namespace velmorant
