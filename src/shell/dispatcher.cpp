#include "shell/dispatcher.hpp"

#include <algorithm>

#include <new>
#include "command_bus/command_bus.hpp"
#include "integrations/epf_runner/preflight_report.hpp"

#include "integrations/metadata/metadata_scan.hpp"
#include "integrations/readiness_report/readiness_report.hpp"
#include "integrations/write_package/write_package_planner.hpp"
#include "shell/agent_status.hpp"
#include "shell/app_config.hpp"
#include "shell/external_url.hpp"
#include "shell/health.hpp"
#include "shell/window_focus.hpp"

namespace velmorant {
namespace {

CallAnswer run_health(const CommandRun& /*run*/) {
  return reply_with(health_reply(kAppVersion));
}

// A scan that gets no thread never reaches the service: it fails as a scan whose service root gave no
// answer would, and may be tried again.
CallAnswer scan_without_thread() {
  return reject_with(document_unavailable_error(ODataDocumentKind::ServiceDocument, std::nullopt, true));
}

// Runs on a task of its own: the request is decoded there, never on the main thread.
CallAnswer run_scan_metadata(const CommandRun& run) {
  try {
    auto request = run.decode<ScanMetadataRequest>();
    if (!request) return std::move(request.error());
    auto reply = scan_metadata_reply(std::move(*request), run.services.make_http_client);
    if (!reply) return reject_with(reply.error());
    return CallAnswer::resolve(std::move(*reply));
  } catch (const std::bad_alloc&) {
    // What the scan held is gone by now; like a scan without a thread, it could not run and may be tried
    // again, and the process goes on.
    return scan_without_thread();
  }
}

CallAnswer run_get_agent_status(const CommandRun& /*run*/) {
  return reply_with(agent_status_reply());
}

CallAnswer run_focus_main_window(const CommandRun& run) {
  auto focused = focus_main_window(run.shell);
  if (!focused) return reject_with(focused.error());
  return reply_null();
}

CallAnswer run_plan_write_package(const CommandRun& run) {
  auto request = run.decode<WritePackageRequest>();
  if (!request) return std::move(request.error());
  auto plan = plan_write_package(std::move(*request));
  if (!plan) return reject_with(plan.error());
  return reply_with(*plan);
}

CallAnswer run_get_command_bus_status(const CommandRun& run) {
  std::shared_ptr<CommandBus> bus = run.shell.state().find<CommandBus>();
  if (!bus) {
    return reject_with_text(
        "state not managed for field `state` on command `get_command_bus_status`; the command bus is "
        "registered by the setup step");
  }
  return reply_with(bus->status_snapshot());
}

CallAnswer run_open_external_auth_url(const CommandRun& run) {
  auto url = run.decode<std::string>();
  if (!url) return std::move(url.error());
  auto opened = open_external_auth_url(run.shell, *url);
  if (!opened) return reject_with_text(wire_name(opened.error()));
  return reply_null();
}

CallAnswer run_preflight_external_processing(const CommandRun& run) {
  auto request = run.decode<ExternalProcessingPreflightRequest>();
  if (!request) return std::move(request.error());
  auto files = run.services.make_file_system();
  auto report = preflight_external_processing(*request, *files);
  if (!report) return reject_with(report.error());
  return reply_with(*report);
}

CallAnswer run_build_connection_readiness_report(const CommandRun& run) {
  auto request = run.decode<ConnectionReadinessReportRequest>();
  if (!request) return std::move(request.error());
  auto report = build_connection_readiness_report(std::move(*request));
  if (!report) return reject_with(report.error());
  return reply_with(*report);
}

constexpr std::string_view kRequest = "request";
constexpr std::string_view kUrl = "url";

constexpr ApplicationCommand kApplicationCommands[] = {
    {"health", std::nullopt, RunsOn::main_thread, &run_health},
    {"scan_metadata", kRequest, RunsOn::task, &run_scan_metadata, &scan_without_thread},
    {"get_agent_status", std::nullopt, RunsOn::main_thread, &run_get_agent_status},
    {"focus_main_window", std::nullopt, RunsOn::main_thread, &run_focus_main_window},
    {"plan_write_package", kRequest, RunsOn::main_thread, &run_plan_write_package},
    {"get_command_bus_status", std::nullopt, RunsOn::main_thread, &run_get_command_bus_status},
    {"open_external_auth_url", kUrl, RunsOn::main_thread, &run_open_external_auth_url},
    {"preflight_external_processing", kRequest, RunsOn::main_thread, &run_preflight_external_processing},
    {"build_connection_readiness_report", kRequest, RunsOn::main_thread,
     &run_build_connection_readiness_report},
};

// A task command that gets no thread is answered all the same.
static_assert(std::ranges::all_of(kApplicationCommands, [](const ApplicationCommand& command) {
  return command.runs_on != RunsOn::task || command.unstarted != nullptr;
}));

}  // namespace

std::span<const ApplicationCommand> application_commands() {
  return kApplicationCommands;
}

const ApplicationCommand* match_command_name(std::string_view name) {
  // A view's equality compares the lengths first, then the bytes: exact and case-sensitive.
  auto found = std::ranges::find(kApplicationCommands, name, &ApplicationCommand::name);
  return found == std::end(kApplicationCommands) ? nullptr : &*found;
}

}  // namespace velmorant
