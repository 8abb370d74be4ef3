/*
 * Turns the ordered check records into the report: warning messages are collected, ready means no
 * check failed, and a launch plan is built only when the report is ready and the executable name,
 * EPF name and infobase preview are all present.
 */
#include "integrations/epf_runner/preflight_report.hpp"

#include <algorithm>

#include "integrations/epf_runner/preflight_texts.hpp"

namespace velmorant {
namespace texts = preflight_texts;
namespace {

template <std::size_t N>
std::vector<std::string> text_list(const std::array<std::string_view, N>& items) {
  return {items.begin(), items.end()};
}

std::vector<std::string> argument_preview(const InfobaseTargetPreview& preview) {
  if (std::holds_alternative<FileInfobasePreview>(preview)) return text_list(texts::kFileArgumentPreview);
  return text_list(texts::kServerArgumentPreview);
}

SafeLaunchPlan safe_launch_plan(std::string executable_name, std::string epf_name,
                                InfobaseTargetPreview preview) {
  SafeLaunchPlan plan;
  plan.executable_preview = std::move(executable_name);
  plan.external_processing_preview = std::move(epf_name);
  // The argument preview is read before the preview is moved into the plan on the next line.
  plan.argument_preview = argument_preview(preview);
  plan.infobase_preview = std::move(preview);
  plan.notes = text_list(texts::kLaunchPlanNotes);
  return plan;
}

}  // namespace

ExternalProcessingPreflightReport build_preflight_report(PreflightCheckResults results) {
  ExternalProcessingPreflightReport report;
  for (const EpfPreflightCheck& check : results.checks) {
    if (check.status == EpfCheckStatus::warning) report.warnings.push_back(check.message);
  }
  // Warnings do not block readiness; a missing checksum alone still leaves ready true.
  report.ready =
      std::none_of(results.checks.begin(), results.checks.end(),
                   [](const EpfPreflightCheck& check) { return check.status == EpfCheckStatus::failed; });
  if (report.ready && results.executable_file_name && results.epf_file_name && results.infobase_preview) {
    report.safe_launch_plan =
        safe_launch_plan(std::move(*results.executable_file_name), std::move(*results.epf_file_name),
                         std::move(*results.infobase_preview));
  }
  // The checks are moved only after the warning loop has copied their messages.
  report.checks = std::move(results.checks);
  return report;
}

std::expected<ExternalProcessingPreflightReport, EpfPreflightError> preflight_external_processing(
    const ExternalProcessingPreflightRequest& request, FileSystem& files) {
  return build_preflight_report(run_preflight_checks(request, files));
}

}  // namespace velmorant
