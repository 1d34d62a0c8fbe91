#pragma once

#include <atomic>
#include <functional>
#include <thread>

#include "command_channel.h"
#include "run_flag.h"

namespace ostrevan {

// What the CIS calibration thread shares with the frame: busy while the
// thread runs (set before it starts), run until the frame cancels, the
// channel it captures and uploads through, and what it calls when it ends.
struct CIS_CALIBRATION_CONTEXT {
    std::atomic<bool> busy{false};
    std::atomic<bool> run{false};
    std::thread thread;
    CCommandChannel* channel = nullptr;
    std::function<void()> done;

    CIS_CALIBRATION_CONTEXT() = default;
    CIS_CALIBRATION_CONTEXT(const CIS_CALIBRATION_CONTEXT&) = delete;
    CIS_CALIBRATION_CONTEXT& operator=(const CIS_CALIBRATION_CONTEXT&) = delete;
    // The owner stops the thread first; this only collects it.
    ~CIS_CALIBRATION_CONTEXT()
    {
        run = false;
        JoinThread(thread);
    }
};

}  // namespace ostrevan
