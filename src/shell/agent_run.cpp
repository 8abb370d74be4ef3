/*
 * Runs the agent from start to exit. It builds the fixed application context on a thread with a
 * large stack, turns the context's first window into the desktop window configuration, and hands
 * that to the runner together with an AgentHandlers. The handlers create the call pipeline only
 * once the shell reports ready, send each page call through it, and end the page's calls when a
 * new document loads. Any start-up failure is written to the error stream and answered with the
 * fatal exit status.
 */
#include "shell/agent_run.hpp"

#include <memory>
#include <optional>
#include <stdexcept>

#include "platform/sized_thread.hpp"
#include "shell/call_pipeline.hpp"
#include "shell/setup_app.hpp"

namespace velmorant {
namespace {

// What the window's event loop calls: the setup step once, then the page's calls.
class AgentHandlers final : public DesktopHandlers {
 public:
  explicit AgentHandlers(AgentSettings settings) : settings_(std::move(settings)) {}

  // The pipeline needs the shell, so it can only be made here; on_page_call dereferences it and
  // relies on this having run first. The settings are moved into the setup step, so they serve one
  // setup only.
  void on_ready(Shell& shell) override {
    pipeline_.emplace(shell);
    setup_app(shell, std::move(settings_));
  }

  void on_page_call(Shell& /*shell*/, PageCall call) override { pipeline_->invoke_handler(std::move(call)); }

  void on_new_document(Shell& /*shell*/) override {
    // Guarded because the pipeline is absent until on_ready has run.
    if (pipeline_) pipeline_->end_page();
  }

 private:
  AgentSettings settings_;
  std::optional<CallPipeline> pipeline_;
};

}  // namespace

std::expected<AppContext, std::string> build_context_on_thread(
    const std::function<std::expected<AppContext, std::string>()>& generate) {
  std::optional<AppContext> context;
  // A generator error is thrown out of the thread body. Only a thread that could not be created
  // keeps its own detail below; any other failure gets the generic message.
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

DesktopWindowConfig main_window_config(const AppContext& context) {
  // Assumes at least one window; generate_context always adds exactly one.
  const WindowConfig& window = context.windows.front();
  DesktopWindowConfig config;
  config.app_name = context.product_name;
  config.app_version = kAppVersion;
  config.app_identifier = context.identifier;
  config.label = window.label;
  config.title = window.title;
  config.url = window_url(context, window);
  config.local_origin = std::string(kDevelopmentOrigin);
  config.width = window.width;
  config.height = window.height;
  config.min_width = window.min_width;
  config.min_height = window.min_height;
  config.content_security_policy = context.content_security_policy;
  config.icon_width = context.default_window_icon.width;
  config.icon_height = context.default_window_icon.height;
  config.icon_rgba = context.default_window_icon.rgba;
  return config;
}

PageCaller main_window_caller() {
  auto context = generate_context();
  // If the context fails, the address is the bare development address, without the window's page
  // joined on.
  std::string url = context ? window_url(*context, context->windows.front()) : std::string(kDevelopmentUrl);
  return {std::string(kMainWindowLabel), std::move(url), true};
}

int run(AgentSettings settings, const DesktopRunner& run_window, std::ostream& errors,
        const std::function<std::expected<AppContext, std::string>()>& generate) {
  auto context = build_context_on_thread(generate);
  if (!context) {
    errors << context.error() << '\n' << std::flush;
    return kExitFatal;
  }
  AgentHandlers handlers(std::move(settings));
  auto ran = run_window(main_window_config(*context), handlers);
  if (!ran) {
    errors << "failed to run Velmorant desktop agent: " << ran.error() << '\n' << std::flush;
    return kExitFatal;
  }
  return kExitNormal;
}

}  // namespace velmorant
