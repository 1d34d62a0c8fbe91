#pragma once

// The station's window tests: one offscreen application per process (with
// Qt's own settings in a folder of its own) and a loop that runs its events
// until a condition holds.

#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>

#include <QApplication>

#include "TestFiles.h"

namespace stationtest {

inline void EnsureApplication()
{
    static testsupport::TempFolder settings;
    if (QApplication::instance() != nullptr)
        return;
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("XDG_CONFIG_HOME", settings.Path().c_str(), 1);
    static int argc = 1;
    static char name[] = "station_window_test";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
    QApplication::setOrganizationName("Ostrevan2");
    QApplication::setApplicationName("Ostrevan2");
}

inline bool ProcessUntil(const std::function<bool()>& condition,
                         std::chrono::milliseconds limit = std::chrono::seconds(15))
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

}  // namespace stationtest
