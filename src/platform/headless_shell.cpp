#include "platform/headless_shell.hpp"

#include "platform/app_data_dir.hpp"

namespace velmorant {

ShellWindow* HeadlessShell::find_window(std::string_view /*label*/) {
  return nullptr;
}

std::expected<void, std::string> HeadlessShell::open_url(std::string_view url) {
  std::lock_guard lock(main_thread_);
  opener_log_ << "open-url " << url << '\n' << std::flush;
  return {};
}

std::optional<std::filesystem::path> HeadlessShell::roaming_app_data_dir() {
  return xdg_data_home();
}

void HeadlessShell::dispatch(std::function<void()> task) {
  std::lock_guard lock(main_thread_);
  task();
}

}  // namespace velmorant
