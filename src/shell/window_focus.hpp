/*
 * Declares the main window's focus call and its error, which is written as a record holding only
 * "code".
 */
#pragma once

#include <array>
#include <expected>
#include <string_view>
#include <tuple>

#include "platform/shell.hpp"
#include "support/json_record.hpp"

namespace velmorant {

enum class WindowFocusErrorCode { main_window_not_found, focus_failed };

template <>
struct EnumDescription<WindowFocusErrorCode> {
  // One wire name per enumerator, listed in the enum's declaration order.
  static constexpr std::array<std::string_view, 2> wire_names{"MainWindowNotFound", "FocusFailed"};
};

struct WindowFocusError {
  // Value-initialised to zero, which is main_window_not_found, the first enumerator.
  WindowFocusErrorCode code{};
};

template <>
struct RecordDescription<WindowFocusError> {
  static constexpr std::string_view name = "WindowFocusError";
  static constexpr auto fields = std::tuple{required("code", &WindowFocusError::code)};
};

// Shows the window "main" and then gives it the input focus.
std::expected<void, WindowFocusError> focus_main_window(Shell& shell);

}  // namespace velmorant
