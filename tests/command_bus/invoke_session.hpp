#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>

namespace velmorant::testing {

// A running velmorant-invoke whose standard input stays open, so that its background command bus keeps
// running while the test talks to it line by line.
class InvokeSession {
 public:
  // Starts the harness with the extra environment variables.
  explicit InvokeSession(const std::map<std::string, std::string>& environment);
  ~InvokeSession();
  InvokeSession(const InvokeSession&) = delete;
  InvokeSession& operator=(const InvokeSession&) = delete;

  void send_line(const std::string& line);
  // The next output line, or none when none came within the bound.
  std::optional<std::string> read_line(std::chrono::milliseconds bound = std::chrono::seconds(10));
  // Sends a call and waits for its answer line.
  std::optional<std::string> call(const std::string& command, int id);

  // Ends the process at once, as a crash or a power cut would.
  void kill_hard();
  // Closes standard input and waits for the exit status.
  int finish();

 private:
  pid_t child_ = -1;
  int in_ = -1;
  int out_ = -1;
  std::string pending_;
};

}  // namespace velmorant::testing
