#pragma once

#include <expected>

#include "integrations/write_package/write_package_request.hpp"
#include "integrations/write_package/write_plan.hpp"
#include "integrations/write_package/write_plan_error.hpp"

namespace velmorant {

// Plans a draft write: the secret screen, the gates in order, the output mapping and required fields,
// then the artifact and its plan id. Writes, opens and starts nothing; the same request gives the same
// reply.
std::expected<WritePlan, WritePackagePlanError> plan_write_package(WritePackageRequest request);

}  // namespace velmorant
