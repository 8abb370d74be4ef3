/*
 * Defines the preflight report and the launch preview it may include, together with the
 * descriptions that name their fields and enum values for serialisation. The report lists every
 * check, the warning messages and a ready flag, and may hold a SafeLaunchPlan whose mode and flags
 * declare that no process is spawned and nothing is written to 1C. A failure type for an
 * unsupported platform is declared with its own tag.
 */
#pragma once

#include <array>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>
#include <vector>

#include "integrations/epf_runner/preflight_checks.hpp"
#include "integrations/epf_runner/preflight_request.hpp"
#include "platform/file_system.hpp"
#include "support/json_record.hpp"

namespace velmorant {

enum class SafeLaunchMode { preflight_only };

template <>
struct EnumDescription<SafeLaunchMode> {
  // The wire name for the only mode.
  static constexpr std::array<std::string_view, 1> wire_names{"preflight-only"};
};

// A preview of how the thin client would be started, for an operator to read; nothing in it can be run.
struct SafeLaunchPlan {
  // safe_launch_plan sets only the previews and notes, so the mode and both flags keep these
  // initial values.
  SafeLaunchMode mode = SafeLaunchMode::preflight_only;
  bool will_spawn_process = false;
  bool will_write_to_1c = false;
  std::string executable_preview;
  std::string external_processing_preview;
  // Serialised as a record tagged by kind, file or server, as the preview descriptions declare.
  InfobaseTargetPreview infobase_preview;
  std::vector<std::string> argument_preview;
  std::vector<std::string> notes;
};

template <>
struct RecordDescription<SafeLaunchPlan> {
  static constexpr std::string_view name = "SafeLaunchPlan";
  // Keys are camelCase here, so will_spawn_process appears as willSpawnProcess.
  static constexpr auto fields =
      std::tuple{required("mode", &SafeLaunchPlan::mode),
                 required("willSpawnProcess", &SafeLaunchPlan::will_spawn_process),
                 required("willWriteTo1c", &SafeLaunchPlan::will_write_to_1c),
                 required("executablePreview", &SafeLaunchPlan::executable_preview),
                 required("externalProcessingPreview", &SafeLaunchPlan::external_processing_preview),
                 required("infobasePreview", &SafeLaunchPlan::infobase_preview),
                 required("argumentPreview", &SafeLaunchPlan::argument_preview),
                 required("notes", &SafeLaunchPlan::notes)};
};

struct ExternalProcessingPreflightReport {
  bool ready = false;
  std::vector<EpfPreflightCheck> checks;
  std::vector<std::string> warnings;
  std::optional<SafeLaunchPlan> safe_launch_plan;  // exactly when ready
};

template <>
struct RecordDescription<ExternalProcessingPreflightReport> {
  static constexpr std::string_view name = "ExternalProcessingPreflightReport";
  // safeLaunchPlan is the one optional key, matching the optional member.
  static constexpr auto fields =
      std::tuple{required("ready", &ExternalProcessingPreflightReport::ready),
                 required("checks", &ExternalProcessingPreflightReport::checks),
                 required("warnings", &ExternalProcessingPreflightReport::warnings),
                 optional("safeLaunchPlan", &ExternalProcessingPreflightReport::safe_launch_plan)};
};

struct EpfUnsupportedPlatform {
  std::string current_os;
  std::string remediation;
};

template <>
struct RecordDescription<EpfUnsupportedPlatform> {
  static constexpr std::string_view name = "EpfUnsupportedPlatform";
  // Tagged with key code and value unsupportedPlatform, so the record itself names which failure
  // it is.
  static constexpr std::string_view tag_key = "code";
  static constexpr std::string_view tag = "unsupportedPlatform";
  static constexpr auto fields = std::tuple{required("current_os", &EpfUnsupportedPlatform::current_os),
                                            required("remediation", &EpfUnsupportedPlatform::remediation)};
};

// The command's declared failure; the body never produces it.
using EpfPreflightError = std::variant<EpfUnsupportedPlatform>;

// Takes the results by value so the names, preview and checks can be moved into the report.
ExternalProcessingPreflightReport build_preflight_report(PreflightCheckResults results);

std::expected<ExternalProcessingPreflightReport, EpfPreflightError> preflight_external_processing(
    const ExternalProcessingPreflightRequest& request, FileSystem& files);

}  // namespace velmorant
