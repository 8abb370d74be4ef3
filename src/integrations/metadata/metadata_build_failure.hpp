#pragma once

#include <string>

namespace velmorant {

// Why a $metadata text gave no snapshot. The texts are the scan error's own: an xml_parse failure carries
// `reason` and `remediation`, an empty_metadata failure only `remediation` (its `reason` stays empty).
enum class MetadataBuildFailureKind { xml_parse, empty_metadata };

struct MetadataBuildFailure {
  MetadataBuildFailureKind kind = MetadataBuildFailureKind::xml_parse;
  std::string reason;
  std::string remediation;

  bool operator==(const MetadataBuildFailure&) const = default;
};

MetadataBuildFailure xml_not_well_formed_failure();
MetadataBuildFailure xml_attribute_unreadable_failure();
MetadataBuildFailure empty_metadata_failure();

}  // namespace velmorant
