#include "shell/setup_app.hpp"

#include "command_bus/bus_loop.hpp"
#include "command_bus/command_bus.hpp"
#include "platform/private_files.hpp"
#include "shell/app_config.hpp"

namespace velmorant {

std::filesystem::path application_data_dir(Shell& shell) {
  std::optional<std::filesystem::path> roaming = shell.roaming_app_data_dir();
  if (!roaming) return ".";
  return *roaming / kAppIdentifier;
}

void setup_app(Shell& shell, AgentSettings settings) {
  std::filesystem::path folder = application_data_dir(shell);
  // Without the folder the queue would fall back to memory on every start and lose what it holds at exit.
  // The folder holds the commands and their results, so it is the user's alone. Should it not come about,
  // or not be the user's alone, the open below refuses it and the bus runs in memory. The path stays the
  // bytes the system gave.
  (void)create_private_directories(folder);
  std::shared_ptr<CommandBus> bus = CommandBus::open(folder / kQueueFileName);
  (void)shell.state().manage(bus);
  // A lasting task: should no thread be had now, it waits for the next one rather than be dropped.
  shell.runtime().spawn_lasting([bus, api_base_url = std::move(settings.api_base_url),
                                 agent_id = std::move(settings.agent_id),
                                 tenant_id = std::move(settings.tenant_id)](std::stop_token stop) mutable {
    command_bus_task(std::move(bus), std::move(api_base_url), std::move(agent_id), std::move(tenant_id),
                     std::move(stop));
  });
}

}  // namespace velmorant
