/*
 * Builds the constant list of check results that every successful plan carries, and gives compact
 * JSON text for plans, artifacts and packages through the shared record codec.
 */
#include "integrations/write_package/write_plan.hpp"

namespace velmorant {
namespace {

// Row i is the message for WritePlanCheckCode i, so this array must keep the enum's length and
// order.
constexpr std::array<std::string_view, 10> kCheckMessages{
    "Write package payload version is supported.",
    "Draft approval gate passed.",
    "Draft validation gate passed.",
    "Required write package identifiers are present.",
    "Create operation is supported by Module 3.",
    "Draft target resource matches metadata.",
    "Mapped fields are present in metadata.",
    "Non-nullable metadata fields are present.",
    "Planner input did not include secret-like material.",
    "Planner produced a non-executing artifact.",
};

}  // namespace

std::vector<WritePlanCheck> build_write_plan_checks() {
  std::vector<WritePlanCheck> checks;
  checks.reserve(kCheckMessages.size());
  for (std::size_t i = 0; i < kCheckMessages.size(); ++i) {
    // The cast relies on the codes being 0 to 9 in declaration order. field and remediation stay
    // unset, since a passed check names no field and needs no remedy.
    checks.push_back({.code = static_cast<WritePlanCheckCode>(i),
                      .status = "passed",
                      .message = std::string(kCheckMessages[i]),
                      .field = std::nullopt,
                      .remediation = std::nullopt});
  }
  return checks;
}

std::string serialize_write_plan(const WritePlan& plan) {
  return to_json_text(plan);
}

std::string serialize_write_package_artifact(const WritePackageArtifact& artifact) {
  return to_json_text(artifact);
}

std::string serialize_write_package(const WritePackage& package) {
  return to_json_text(package);
}

}  // namespace velmorant
