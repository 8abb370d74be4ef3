#pragma once

// The builders of the catalogue's checks. Each is a pure function of the snapshot's records; the texts
// come from the catalogue.

#include <array>
#include <optional>
#include <string_view>
#include <vector>

#include "integrations/metadata/metadata_snapshot.hpp"
#include "integrations/readiness_report/readiness_catalogue.hpp"
#include "integrations/readiness_report/readiness_check.hpp"

namespace velmorant {

// The three object roles, resolved once per report; null where no object fills a role.
struct ReadinessRoles {
  std::array<const MetadataObject*, kReadinessRoles.size()> objects{};

  const MetadataObject* object_for(CheckTarget role) const;
};

ReadinessRoles resolve_readiness_roles(const std::vector<MetadataObject>& objects);

// Not found: "limited"/"warning" with the warning flag, else "missing"/"critical".
ReadinessCheck make_not_found_check(std::string_view code, std::string_view label, bool warning,
                                    std::string_view message, std::optional<std::string_view> remediation);

ReadinessCheck check_published_object(std::string_view code, std::string_view label,
                                      const MetadataObject* object,
                                      std::optional<std::string_view> remediation);

ReadinessCheck check_key_field(std::string_view code, std::string_view label, const MetadataObject* object,
                               std::optional<std::string_view> remediation);

ReadinessCheck check_aliased_field(std::string_view code, std::string_view label,
                                   const MetadataObject* object, AliasList aliases, bool prefer_references,
                                   bool warning, std::optional<std::string_view> remediation);

// The special checks of the catalogue, each built from its own row.
ReadinessCheck check_minimum_payload(const ReadinessCatalogueEntry& entry, const MetadataObject* object);
ReadinessCheck check_permission_caveat(const ReadinessCatalogueEntry& entry, const MetadataObject* object);
ReadinessCheck check_conversion_coefficient(const ReadinessCatalogueEntry& entry,
                                            const std::vector<MetadataObject>& objects);

// One catalogue row through its builder.
ReadinessCheck build_catalogue_check(const ReadinessCatalogueEntry& entry, const ReadinessRoles& roles,
                                     const std::vector<MetadataObject>& objects);

// The five sections in report order, each with its catalogue checks.
std::vector<ReadinessSection> build_readiness_sections(const std::vector<MetadataObject>& objects);

}  // namespace velmorant
