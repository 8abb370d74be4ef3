/*
 * Implements the windowless shell: window lookup always yields nullptr, each opener call appends
 * one flushed line to the shared log stream under a mutex and reports success, and roaming app
 * data is the XDG data home.
 */
#include "platform/headless_shell.hpp"

#include "platform/app_data_dir.hpp"

namespace velmorant {

ShellWindow* HeadlessShell::find_window(std::string_view /*label*/) {
  return nullptr;
}

std::expected<void, std::string> HeadlessShell::open_url(std::string_view url) {
  // The mutex keeps lines from several threads whole on the one stream.
  std::lock_guard lock(opener_log_mutex_);
  opener_log_ << "open-url " << url << '\n' << std::flush;
  return {};
}

std::expected<void, std::string> HeadlessShell::reveal_item_in_dir(std::string_view path) {
  std::lock_guard lock(opener_log_mutex_);
  opener_log_ << "reveal-item-in-dir " << path << '\n' << std::flush;
  return {};
}

std::optional<std::filesystem::path> HeadlessShell::roaming_app_data_dir() {
  return xdg_data_home();
}

}  // namespace velmorant
