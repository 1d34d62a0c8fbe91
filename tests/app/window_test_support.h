#pragma once

// The station window's tests: one QApplication on the offscreen platform
// (with settings in a folder of its own and Qt's texts in Chinese, as the
// program has them), and waiting while Qt runs.

#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QStringList>

#include "TestFiles.h"
#include "qt_chinese_texts.h"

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
    ostrevan::InstallQtChineseTexts();  // as the program does at start
}

// Runs Qt's events until condition holds (true) or limit has passed (false).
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

// The texts of the message boxes that owner shows now, in the order they
// are shown, each closed; closing a box may show the next. A box that
// stays open ends it.
inline QStringList TakeMessageBoxes(QWidget& owner)
{
    QApplication::processEvents();
    QStringList texts;
    for (QPointer<QMessageBox> last;;) {
        QMessageBox* shown = nullptr;
        for (QMessageBox* box : owner.findChildren<QMessageBox*>()) {
            if (box->isVisible()) {
                shown = box;
                break;
            }
        }
        if (shown == nullptr || shown == last)
            return texts;
        last = shown;
        texts << shown->text();
        shown->close();
        QApplication::processEvents();
    }
}

}  // namespace stationtest
