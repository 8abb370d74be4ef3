#include "shell/agent_run.hpp"

#include <memory>
#include <optional>
#include <stdexcept>

#include "platform/sized_thread.hpp"
#include "shell/page_call_router.hpp"
#include "shell/setup_app.hpp"

namespace velmorant {
namespace {

// What the window's event loop calls: the setup step once, then the page's calls.
class AgentHandlers final : public DesktopHandlers {
 public:
  explicit AgentHandlers(AgentSettings settings) : settings_(std::move(settings)) {}

  void on_ready(Shell& shell) override {
    dispatcher_.emplace(shell);
    router_.emplace(shell, *dispatcher_);
    setup_app(shell, std::move(settings_));
  }

  void on_page_call(Shell& /*shell*/, PageCall call) override { router_->route(std::move(call)); }

 private:
  AgentSettings settings_;
  std::optional<Dispatcher> dispatcher_;
  std::optional<PageCallRouter> router_;
};

}  // namespace

std::expected<AppContext, std::string> build_context_on_thread(
    const std::function<std::expected<AppContext, std::string>()>& generate) {
  std::optional<AppContext> context;
  auto ran = run_on_sized_thread(kContextThreadStack, [&] {
    auto built = generate();
    if (!built) throw std::runtime_error(built.error());
    context = std::move(*built);
  });
  if (!ran) {
    if (ran.error().failure == SizedThreadFailure::not_created) {
      return std::unexpected("unable to create thread with 8MiB stack: " + ran.error().detail);
    }
    return std::unexpected(std::string("the generated application context failed during its creation"));
  }
  return std::move(*context);
}

DesktopWindowSpec main_window_spec(const AppContext& context) {
  const WindowConfig& window = context.windows.front();
  DesktopWindowSpec spec;
  spec.app_name = context.product_name;
  spec.app_version = kAppVersion;
  spec.app_identifier = context.identifier;
  spec.label = window.label;
  spec.title = window.title;
  spec.url = window_url(context, window);
  spec.width = window.width;
  spec.height = window.height;
  spec.min_width = window.min_width;
  spec.min_height = window.min_height;
  spec.content_security_policy = context.content_security_policy;
  spec.icon_width = context.default_window_icon.width;
  spec.icon_height = context.default_window_icon.height;
  spec.icon_rgba = context.default_window_icon.rgba;
  return spec;
}

int run(AgentSettings settings, const DesktopRunner& run_window, std::ostream& errors,
        const std::function<std::expected<AppContext, std::string>()>& generate) {
  auto context = build_context_on_thread(generate);
  if (!context) {
    errors << context.error() << '\n' << std::flush;
    return kExitFatal;
  }
  AgentHandlers handlers(std::move(settings));
  auto ran = run_window(main_window_spec(*context), handlers);
  if (!ran) {
    errors << "failed to run Velmorant desktop agent: " << ran.error() << '\n' << std::flush;
    return kExitFatal;
  }
  return kExitNormal;
}

}  // namespace velmorant
