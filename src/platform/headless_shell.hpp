#pragma once

#include <mutex>
#include <ostream>

#include "platform/shell.hpp"

namespace velmorant {

// The shell without a window: no window is ever found, the opener writes "open-url <text>" to a stream
// (standard error in the harness) instead of starting a browser, and tasks for the main thread run at once
// under one lock, so answers never interleave.
class HeadlessShell final : public Shell {
 public:
  explicit HeadlessShell(std::ostream& opener_log) : opener_log_(opener_log) {}

  ShellWindow* find_window(std::string_view label) override;
  std::expected<void, std::string> open_url(std::string_view url) override;
  std::optional<std::filesystem::path> roaming_app_data_dir() override;
  void dispatch(std::function<void()> task) override;

 private:
  std::ostream& opener_log_;
  std::recursive_mutex main_thread_;
};

}  // namespace velmorant
