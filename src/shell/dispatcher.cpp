#include "shell/dispatcher.hpp"

#include <memory>

#include "command_bus/command_bus.hpp"
#include "integrations/epf_runner/preflight_report.hpp"
#include "integrations/metadata/metadata_scan.hpp"
#include "integrations/metadata/snapshot_reply_text.hpp"
#include "integrations/readiness_report/readiness_report.hpp"
#include "integrations/write_package/write_package_planner.hpp"
#include "platform/file_system.hpp"
#include "platform/heap_release.hpp"
#include "shell/agent_status.hpp"
#include "shell/app_config.hpp"
#include "shell/command_args.hpp"
#include "shell/external_url.hpp"
#include "shell/health.hpp"
#include "shell/window_focus.hpp"

namespace velmorant {

CallAnswer command_not_found(std::string_view name) {
  return reject_with_text("Command " + std::string(name) + " not found");
}

namespace {

CallAnswer run_scan_metadata(const JsonValue& args, const HttpClientFactory& make_client) {
  auto request = take_request<ScanMetadataRequest>(args, "scan_metadata");
  if (!request) return std::move(request.error());
  auto snapshot = scan_metadata(std::move(*request), make_client);
  if (!snapshot) return reject_with(snapshot.error());
  return CallAnswer::resolve(metadata_snapshot_reply_text(std::move(*snapshot)));
}

}  // namespace

bool Dispatcher::invoke_handler(CommandCall call) {
  std::optional<CommandName> command = match_command_name(call.name);
  if (!command) return false;
  if (spawn_task(*command, call)) return true;
  std::optional<CallAnswer> answer = run_on_main_thread(*command, call.args);
  if (!answer) return false;
  call.respond(std::move(*answer));
  return true;
}

bool Dispatcher::spawn_task(CommandName command, CommandCall& call) {
  switch (command) {
    case CommandName::scan_metadata: {
      // The whole call moves into the task, which reads the request there and answers on the main thread.
      TaskRuntime& tasks = services_.tasks ? *services_.tasks : shell_.runtime();
      tasks.spawn(
          [&shell = shell_, make_client = services_.make_http_client, call = std::move(call)]() mutable {
            // The scan's pages go back once it is over, and it is over when its reply has been handed on.
            auto heap_in_use = std::make_shared<const HeapInUse>();
            CallAnswer answer = run_scan_metadata(call.args, make_client);
            shell.dispatch([respond = std::move(call.respond), answer = std::move(answer),
                            heap_in_use = std::move(heap_in_use)]() mutable {
              respond(std::move(answer));
              heap_in_use.reset();
            });
          });
      return true;
    }
    default:
      return false;
  }
}

std::optional<CallAnswer> Dispatcher::run_on_main_thread(CommandName command, const JsonValue& args) {
  switch (command) {
    case CommandName::health:
      return reply_with(health_reply(kAppVersion));
    case CommandName::get_agent_status:
      return reply_with(agent_status_reply());
    case CommandName::focus_main_window: {
      auto focused = focus_main_window(shell_);
      if (!focused) return reject_with(focused.error());
      return reply_null();
    }
    case CommandName::get_command_bus_status: {
      std::shared_ptr<CommandBus> bus = shell_.state().find<CommandBus>();
      if (!bus) {
        return reject_with_text(
            "state not managed for field `state` on command `get_command_bus_status`; the command bus is "
            "registered by the setup step");
      }
      return reply_with(bus->status_snapshot());
    }
    case CommandName::build_connection_readiness_report: {
      auto request =
          take_request<ConnectionReadinessReportRequest>(args, "build_connection_readiness_report");
      if (!request) return std::move(request.error());
      auto report = build_connection_readiness_report(std::move(*request));
      if (!report) return reject_with(report.error());
      return reply_with(*report);
    }
    case CommandName::open_external_auth_url: {
      auto url = take_argument<std::string>(args, "url", "open_external_auth_url");
      if (!url) return url.error();
      auto opened = open_external_auth_url(shell_, *url);
      if (!opened) return reject_with_text(wire_name(opened.error()));
      return reply_null();
    }
    case CommandName::preflight_external_processing: {
      auto request = take_request<ExternalProcessingPreflightRequest>(args, "preflight_external_processing");
      if (!request) return request.error();
      auto files = services_.make_file_system();
      auto report = preflight_external_processing(*request, *files);
      if (!report) return reject_with(report.error());
      return reply_with(*report);
    }
    case CommandName::plan_write_package: {
      auto request = take_request<WritePackageRequest>(args, "plan_write_package");
      if (!request) return request.error();
      auto plan = plan_write_package(std::move(*request));
      if (!plan) return reject_with(plan.error());
      return reply_with(*plan);
    }
    default:
      return std::nullopt;
  }
}

}  // namespace velmorant
