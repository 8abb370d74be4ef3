// The external link check on any bytes: what it lets through is the trimmed text, passes again unchanged,
// is an http(s) URL without credentials, and reaches the shell's opener exactly as checked.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "shell/external_url.hpp"
#include "support/text.hpp"
#include "support/url.hpp"

namespace {

class RecordingShell final : public velmorant::Shell {
 public:
  std::string opened;
  int opens = 0;
  velmorant::ShellWindow* find_window(std::string_view) override { return nullptr; }
  std::expected<void, std::string> open_url(std::string_view url) override {
    opened = url;
    ++opens;
    return {};
  }
  std::expected<void, std::string> reveal_item_in_dir(std::string_view) override { return {}; }
  std::optional<std::filesystem::path> roaming_app_data_dir() override { return std::nullopt; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  auto checked = velmorant::check_external_url(input);
  RecordingShell shell;
  auto opened = velmorant::open_external_auth_url(shell, input);
  if (checked.has_value() != opened.has_value()) std::abort();
  if (!checked) {
    if (shell.opens != 0) std::abort();
    return 0;
  }
  if (shell.opens != 1 || shell.opened != *checked) std::abort();
  if (*checked != velmorant::trim_unicode_whitespace(input)) std::abort();
  auto again = velmorant::check_external_url(*checked);
  if (!again || *again != *checked) std::abort();
  auto url = velmorant::parse_url(*checked);
  if (!url || (url->scheme() != "http" && url->scheme() != "https")) std::abort();
  if (!url->username().empty() || !url->password().empty() || url->fragment()) std::abort();
  return 0;
}
