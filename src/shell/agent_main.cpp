// velmorant-agent: the desktop agent's one window over GTK and WebKitGTK.
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "platform/desktop_app.hpp"
#include "platform/heap_release.hpp"
#include "shell/agent_run.hpp"
#include "shell/settings.hpp"

int main() {
  // Before any thread: what the scans free can then go back to the system once they are over.
  velmorant::set_up_process_heap();
  int status = velmorant::run(velmorant::read_agent_settings(), velmorant::run_desktop, std::cerr);
  std::cout.flush();
  std::cerr.flush();
  // The command bus task and any scan are abandoned with the process, as the window closed.
  std::_Exit(status);
}
