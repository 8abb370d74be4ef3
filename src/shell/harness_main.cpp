// velmorant-invoke: the agent's call pipeline without a window, driven by lines on standard input.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string_view>
#include <utility>

#include "platform/headless_shell.hpp"
#include "platform/heap_release.hpp"
#include "platform/standard_streams.hpp"
#include "shell/agent_run.hpp"
#include "shell/call_pipeline.hpp"
#include "shell/harness.hpp"
#include "shell/settings.hpp"
#include "shell/setup_app.hpp"
#include "support/exit_status.hpp"

namespace {

[[noreturn]] void end(int status) {
  std::cout.flush();
  std::cerr.flush();
  // Background tasks (the command bus) are abandoned, as when the agent's window closes.
  std::_Exit(status);
}

[[noreturn]] void fail(std::string_view reason) {
  std::cerr << "velmorant-invoke: " << reason << '\n';
  end(velmorant::kExitFatal);
}

// The harness takes no arguments but --help: anything else is a mistake worth telling before any input is
// read.
void answer_arguments(int argc, char** argv) {
  if (argc < 2) return;
  if (argc == 2 && std::string_view(argv[1]) == "--help") {
    std::cout << velmorant::harness_usage() << std::flush;
    if (!std::cout) fail("the usage could not be written to standard output");
    end(velmorant::kExitNormal);
  }
  std::cerr << "velmorant-invoke: unknown option " << argv[1] << "\n\n" << velmorant::harness_usage();
  end(velmorant::kExitUsage);
}

}  // namespace

int main(int argc, char** argv) {
  // First of all: a file opened below could take a closed output's place and get the answers.
  if (!velmorant::standard_output_is_open()) fail("standard output is closed, so no answer could be written");
  answer_arguments(argc, argv);
  // Before any thread: what the scans free can then go back to the system once they are over.
  velmorant::set_up_process_heap();
  std::ios::sync_with_stdio(false);
  velmorant::AgentSettings settings = velmorant::read_agent_settings();
  velmorant::HeadlessShell shell(std::cerr);
  velmorant::setup_app(shell, std::move(settings));
  velmorant::CallPipeline pipeline(shell);
  auto ran = velmorant::run_harness(std::cin, std::cout, pipeline, velmorant::main_window_caller());
  if (!ran) fail(ran.error());
  end(velmorant::kExitNormal);
}
