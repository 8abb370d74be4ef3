#pragma once

#include <expected>
#include <functional>
#include <ostream>
#include <string>

#include "platform/desktop_app.hpp"
#include "shell/app_config.hpp"
#include "shell/settings.hpp"
#include "support/exit_status.hpp"

namespace velmorant {

inline constexpr std::size_t kContextThreadStack = 8 * 1024 * 1024;

// Opens the window and runs the event loop until it closes (run_desktop, or a fake in tests).
using DesktopRunner =
    std::function<std::expected<void, std::string>(const DesktopWindowConfig&, DesktopHandlers&)>;

// Builds the context on a thread of its own with an 8 MiB stack and waits for it; a failure is the
// start-up message to write.
std::expected<AppContext, std::string> build_context_on_thread(
    const std::function<std::expected<AppContext, std::string>()>& generate = generate_context);

DesktopWindowConfig main_window_config(const AppContext& context);

// The caller that the application's own page in its window "main" is: the harness calls as it.
PageCaller main_window_caller();

// The whole start-up: settings, context, window, setup step, event loop. Answers the exit status: 0 when the
// window closed, 101 after a start-up failure (its message written to `errors`).
int run(AgentSettings settings, const DesktopRunner& run_window, std::ostream& errors,
        const std::function<std::expected<AppContext, std::string>()>& generate = generate_context);

}  // namespace velmorant
