// velmorant-invoke: the agent's call pipeline without a window, driven by lines on standard input.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <utility>

#include "platform/headless_shell.hpp"
#include "platform/heap_release.hpp"
#include "shell/agent_run.hpp"
#include "shell/call_pipeline.hpp"
#include "shell/harness.hpp"
#include "shell/settings.hpp"
#include "shell/setup_app.hpp"

int main() {
  // Before any thread: what the scans free can then go back to the system once they are over.
  velmorant::set_up_process_heap();
  std::ios::sync_with_stdio(false);
  velmorant::AgentSettings settings = velmorant::read_agent_settings();
  velmorant::HeadlessShell shell(std::cerr);
  velmorant::setup_app(shell, std::move(settings));
  velmorant::CallPipeline pipeline(shell);
  velmorant::run_harness(std::cin, std::cout, pipeline, velmorant::main_window_caller());
  std::cout.flush();
  std::cerr.flush();
  // Background tasks (the command bus) are abandoned, as when the agent's window closes.
  std::_Exit(0);
}
