#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "command_bus/breakable_mutex.hpp"
#include "command_bus/local_queue.hpp"
#include "command_bus/service_messages.hpp"
#include "support/json_record.hpp"

namespace velmorant {

inline constexpr std::string_view kRunStateReady = "ready";
inline constexpr std::string_view kRunStateError = "error";

// The reply of "get_command_bus_status".
struct CommandBusStatus {
  std::uint32_t pending_count = 0;
  std::optional<std::string> last_heartbeat_at;
  std::string run_state;
  bool api_reachable = false;
};

template <>
struct RecordDescription<CommandBusStatus> {
  static constexpr std::string_view name = "CommandBusStatus";
  static constexpr auto fields = std::tuple{required("pendingCount", &CommandBusStatus::pending_count),
                                            optional("lastHeartbeatAt", &CommandBusStatus::last_heartbeat_at),
                                            required("runState", &CommandBusStatus::run_state),
                                            required("apiReachable", &CommandBusStatus::api_reachable)};
};

// The state the bus loop shares with the shell: three fields behind locks of their own and two atomics.
// Only the loop writes it; the status command reads a cached snapshot that never touches the database.
// No code holds two of the locks at once, and none is held across a network wait.
class CommandBus {
 public:
  // Opens the queue file, or an in-memory queue after a warning when the file cannot be opened; a folder or
  // file that is not the user's alone is also said once on standard error. Should the in-memory queue fail
  // too, the process ends: nothing can work without a queue.
  static std::shared_ptr<CommandBus> open(const std::filesystem::path& path);

  explicit CommandBus(LocalQueue queue) : queue_(std::move(queue)) {}

  // Stores a received command unless its idempotency key is already in the queue.
  void enqueue(const PendingCommand& command, std::string_view now);
  void refresh_pending_count();
  CommandBusStatus status_snapshot();

  BreakableMutex<std::optional<std::string>>& last_heartbeat_at() { return last_heartbeat_at_; }
  BreakableMutex<std::string>& run_state() { return run_state_; }
  BreakableMutex<LocalQueue>& queue() { return queue_; }
  void set_api_reachable(bool reachable) { api_reachable_.store(reachable, std::memory_order_relaxed); }

 private:
  BreakableMutex<std::optional<std::string>> last_heartbeat_at_{std::nullopt};
  BreakableMutex<std::string> run_state_{std::string(kRunStateReady)};
  BreakableMutex<LocalQueue> queue_;
  std::atomic<std::uint32_t> pending_count_{0};
  std::atomic<bool> api_reachable_{false};
};

}  // namespace velmorant
