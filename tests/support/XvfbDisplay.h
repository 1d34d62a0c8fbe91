#pragma once

// An X server of the test's own: Xvfb on a display number it picks itself
// (so tests running side by side never share one), with one screen of the
// given size. DISPLAY names it for as long as the object lives; the test
// then starts Qt on its xcb platform, where windows are shown, focused and
// typed into as on a desktop (the offscreen platform does all of that at
// once and in step).

#include <string>

#include <sys/types.h>

namespace testsupport {

class XvfbDisplay {
public:
    // throws std::runtime_error when Xvfb does not start
    explicit XvfbDisplay(int width = 1280, int height = 800);
    // Ends the server.
    ~XvfbDisplay();
    XvfbDisplay(const XvfbDisplay&) = delete;
    XvfbDisplay& operator=(const XvfbDisplay&) = delete;

    // Such as ":3".
    const std::string& Name() const { return name_; }

private:
    pid_t pid_ = -1;
    std::string name_;
};

// Runs xdotool with the arguments on the test's display (keys and clicks
// that reach the windows through the X server as a user's would); true when
// it succeeded.
bool XdoTool(const std::string& arguments);

}  // namespace testsupport
