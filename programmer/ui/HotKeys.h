#pragma once

// The main window's letter keys R, P, Z and I: which button each presses on
// which page. A letter typed while an edit (read-only or not) or a list has
// the focus is meant for that control and presses nothing.

#include <string_view>

namespace brimvo {

// Pages of the main window's page control.
inline constexpr int PageHandheld = 0;
inline constexpr int PageStm32BootLoader = 1;
inline constexpr int PageStm32Iap = 2;
inline constexpr int PageLpc2000 = 3;

// The object name of the button that key (either case) presses on page, or
// an empty view when the key does nothing there or an edit has the focus.
std::string_view HotKeyButton(char key, int page, bool editHasFocus);

}  // namespace brimvo
