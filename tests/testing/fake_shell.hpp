#pragma once

#include "platform/shell.hpp"

namespace velmorant::testing {

// The shell a test hands in when it needs no window: none is found, the opener succeeds and opens nothing,
// and no roaming folder resolves. A test's own shell derives from it and changes only what it looks at.
class FakeShell : public Shell {
 public:
  FakeShell() = default;
  // Its run time gets its threads from `start` (testing::ThreadStarts, which can refuse).
  explicit FakeShell(ThreadStart start) : Shell(std::move(start)) {}

  ShellWindow* find_window(std::string_view /*label*/) override { return nullptr; }
  std::expected<void, std::string> open_url(std::string_view /*url*/) override { return {}; }
  std::expected<void, std::string> reveal_item_in_dir(std::string_view /*path*/) override { return {}; }
  std::optional<std::filesystem::path> roaming_app_data_dir() override { return std::nullopt; }
};

}  // namespace velmorant::testing
