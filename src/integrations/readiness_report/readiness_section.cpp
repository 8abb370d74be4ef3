/*
 * Assembles one report section from its checks. The checks are sorted by code first. The section's
 * status, a found-count summary and a deduplicated list of administrator actions are then read
 * from the sorted checks before the checks are moved into the section.
 */
#include "integrations/readiness_report/readiness_section.hpp"

#include <algorithm>
#include <string>

namespace velmorant {
namespace {

bool is_critical_miss(const ReadinessCheck& check) {
  return check.severity == ReadinessSeverity::critical && !is_found(check);
}

// Any critical miss makes the section missing, and any other miss makes it limited. An empty list
// counts as found, since all_of over nothing is true.
ReadinessCheckStatus section_status(const std::vector<ReadinessCheck>& checks) {
  if (std::ranges::any_of(checks, is_critical_miss)) return ReadinessCheckStatus::missing;
  if (!std::ranges::all_of(checks, is_found)) return ReadinessCheckStatus::limited;
  return ReadinessCheckStatus::found;
}

// Example: "Keys: found 2 of 3 checks.". Unlike the report totals, info checks count here.
std::string section_summary(std::string_view title, const std::vector<ReadinessCheck>& checks) {
  const auto found = std::ranges::count_if(checks, is_found);
  return std::string(title) + ": found " + std::to_string(found) + " of " + std::to_string(checks.size()) +
         " checks.";
}

// Two missed checks with the same remediation yield one action. The result is in byte order, not
// check order.
std::vector<std::string> administrator_actions(const std::vector<ReadinessCheck>& checks) {
  std::vector<std::string> actions;
  for (const ReadinessCheck& check : checks) {
    if (!is_found(check) && check.remediation) actions.push_back(*check.remediation);
  }
  std::ranges::sort(actions);
  actions.erase(std::unique(actions.begin(), actions.end()), actions.end());
  return actions;
}

}  // namespace

ReadinessSection build_readiness_section(std::string_view code, std::string_view title,
                                         std::vector<ReadinessCheck> checks) {
  // The sort is stable, so checks with equal codes keep their incoming order.
  std::ranges::stable_sort(checks, {}, &ReadinessCheck::code);
  ReadinessSection section;
  section.code = std::string(code);
  section.title = std::string(title);
  section.status = section_status(checks);
  section.summary = section_summary(title, checks);
  section.administrator_actions = administrator_actions(checks);
  section.checks = std::move(checks);
  return section;
}

}  // namespace velmorant
