#pragma once

// Windows on the X server named by DISPLAY, seen from outside the program
// that shows them (as a window manager or a user sees them), and a window
// manager of the test's own.

#include "ChildProcess.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

namespace testsupport {

// A window's frame on the screen: where the window manager's title bar and
// borders begin, and the size of the window inside them.
struct XFrame {
    int Left = 0;
    int Top = 0;
    int FrameWidth = 0;
    int FrameHeight = 0;
    int ClientWidth = 0;
    int ClientHeight = 0;

    bool operator==(const XFrame&) const = default;
};
std::ostream& operator<<(std::ostream& out, const XFrame& frame);

// The shown, managed top-level window of the program whose window class is
// wmClass; none when there is no such window (yet).
std::optional<std::uint32_t> FindProgramWindow(const std::string& wmClass);
// The window's frame: its place on the screen widened by the frame extents
// the window manager has announced (none without a window manager). None
// when the window is gone, or when a window manager runs and has not framed
// it yet.
std::optional<XFrame> WindowFrame(std::uint32_t window);
// Asks the window to close, as a window's close button does.
bool AskToClose(std::uint32_t window);
// Asks the window manager to maximise the window or to restore it, as its
// title bar's button or a desktop's keys do.
bool AskToMaximise(std::uint32_t window, bool maximised);

// Openbox, managing the screen of DISPLAY until it ends.
class WindowManager {
public:
    // throws std::runtime_error when it does not start or take the screen
    WindowManager();

private:
    std::unique_ptr<ChildProcess> process_;
};

}  // namespace testsupport
