#pragma once

#include <mutex>
#include <ostream>

#include "platform/shell.hpp"

namespace velmorant {

// The shell without a window: no window is ever found, so the built-ins that need one are not supported,
// and the opener writes "open-url <text>" or "reveal-item-in-dir <path>" to a stream (standard error in the
// harness) instead of starting a browser or a file manager.
class HeadlessShell final : public Shell {
 public:
  explicit HeadlessShell(std::ostream& opener_log) : opener_log_(opener_log) {}

  ShellWindow* find_window(std::string_view label) override;
  std::expected<void, std::string> open_url(std::string_view url) override;
  std::expected<void, std::string> reveal_item_in_dir(std::string_view path) override;
  std::optional<std::filesystem::path> roaming_app_data_dir() override;

 private:
  std::ostream& opener_log_;
  std::mutex opener_log_mutex_;
};

}  // namespace velmorant
