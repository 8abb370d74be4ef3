#pragma once

#include <string_view>
#include <vector>

#include "integrations/readiness_report/readiness_check.hpp"

namespace velmorant {

// Gathers a section's checks: sorted by code, with the section status, its summary and the administrator
// actions of the checks that were not found.
ReadinessSection build_readiness_section(std::string_view code, std::string_view title,
                                         std::vector<ReadinessCheck> checks);

}  // namespace velmorant
