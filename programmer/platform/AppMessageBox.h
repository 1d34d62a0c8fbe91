#pragma once

// Message box for the program's 8-bit (UTF-8) texts. The window installs the
// handler that shows the box; without one the text goes to stderr.

#include <functional>
#include <string>

namespace brimvo {

// Flags and button identifiers keep the numbers callers compare against.
inline constexpr unsigned MB_OK = 0x00;
inline constexpr unsigned MB_OKCANCEL = 0x01;
inline constexpr unsigned MB_YESNO = 0x04;
inline constexpr unsigned MB_ICONERROR = 0x10;
inline constexpr unsigned MB_ICONQUESTION = 0x20;
inline constexpr unsigned MB_ICONWARNING = 0x30;
inline constexpr unsigned MB_ICONINFORMATION = 0x40;

inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;

using AppMessageBoxHandler =
    std::function<int(const std::string& text, const std::string& caption, unsigned flags)>;

// Process-wide; pass an empty handler to remove it.
void SetAppMessageBoxHandler(AppMessageBoxHandler handler);

// Returns the button pressed, or 0 when no box could be shown. A null text or
// caption is shown as empty.
int AppMessageBox(const char* text, const char* caption, unsigned flags);

}  // namespace brimvo
