// velmorant-invoke: the agent's dispatcher without a window, driven by lines on standard input.
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "platform/headless_shell.hpp"
#include "shell/dispatcher.hpp"
#include "shell/harness.hpp"
#include "shell/settings.hpp"

int main() {
  std::ios::sync_with_stdio(false);
  velmorant::AgentSettings settings = velmorant::read_agent_settings();
  (void)settings;  // handed to the setup step once the command bus runs here
  velmorant::HeadlessShell shell(std::cerr);
  velmorant::Dispatcher dispatcher(shell);
  velmorant::run_harness(std::cin, std::cout, dispatcher);
  std::cout.flush();
  std::cerr.flush();
  // Background tasks (the command bus) are abandoned, as when the agent's window closes.
  std::_Exit(0);
}
