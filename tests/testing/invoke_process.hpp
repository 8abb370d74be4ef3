#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/json_value.hpp"
#include "testing/private_mounts.hpp"

namespace velmorant::testing {

struct InvokeRun {
  std::vector<std::string> lines;  // standard output, one entry per line
  std::string standard_error;
  int exit_status = -1;
};

// Another user for the child to run as, with at most `max_processes` processes and threads of that user's
// at once (RLIMIT_NPROC, which binds every user but root).
struct ChildAccount {
  unsigned uid = 0;
  unsigned long max_processes = 0;
};

// The exit status of a child that could not become its account (the caller is not root, say).
inline constexpr int kAccountRefused = 125;

// Runs build/velmorant-invoke with the given input lines and extra environment variables (a value of
// "\x01unset" removes a variable), waits for it to exit and collects its output. With bind mounts the
// child runs in a private mount namespace; when it cannot make one it exits with status 126. With an
// account it runs as that user (its own group too, no other groups), or exits with kAccountRefused.
InvokeRun run_invoke(const std::vector<std::string>& input_lines,
                     const std::map<std::string, std::string>& environment = {},
                     const std::vector<BindMount>& bind_mounts = {},
                     const std::optional<ChildAccount>& account = std::nullopt);

// Where the child's standard output goes: a pipe that is read, nowhere (closed), or a device that is always
// full.
enum class ChildOutput { read, closed, full };

// Runs build/velmorant-invoke as run_invoke does, with command-line arguments and its output as `output`
// says (only standard error and the status are collected when it is not read).
InvokeRun run_invoke_with(const std::vector<std::string>& arguments,
                          const std::vector<std::string>& input_lines,
                          ChildOutput output = ChildOutput::read);

// Runs another program (argv[0] is its path) in the same way, with no input.
InvokeRun run_program(const std::vector<std::string>& argv,
                      const std::map<std::string, std::string>& environment,
                      const std::vector<BindMount>& bind_mounts);

// One call line of the harness protocol.
std::string invoke_line(const JsonValue& id, std::string_view command, const JsonValue& args);

// The answer line whose id is `id` (compared as compact text), or an empty string.
std::string find_answer(const InvokeRun& run, const JsonValue& id);

}  // namespace velmorant::testing
