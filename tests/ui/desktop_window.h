#pragma once

// The main window on a real X server of the test's own (Xvfb), with no
// window manager or with one: one application for the test program, no ports but those
// the test lays out, message boxes answered at once, and the engine left
// idle after each test.

#include "AppMessageBox.h"
#include "TVadokispForm.h"
#include "rscom.h"

#include "TestFiles.h"
#include "XWindows.h"
#include "XvfbDisplay.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <filesystem>
#include <stdlib.h>

namespace brimvo::test {

class DesktopWindowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        static const testsupport::XvfbDisplay display;
        StartApplication();
    }

    static void StartApplication()
    {
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        static int argc = 1;
        static char name[] = "brimvo_desktop_test";
        static char* argv[] = {name, nullptr};
        if (QApplication::instance() == nullptr)
            new QApplication(argc, argv);
        if (rscom1 == nullptr)
            rscom1 = new rscom();
        SetAppMessageBoxHandler([](const std::string&, const std::string&, unsigned) { return IDOK; });
    }

    void SetUp() override
    {
        std::filesystem::create_directories(folder_.Path() / "sys/class/tty");
        options_.SettingsPath = (folder_.Path() / "brimvoConfig.ini").string();
        options_.PortSources.SysfsRoot = (folder_.Path() / "sys").string();
        options_.PortSources.UseUdev = false;
    }

    void TearDown() override
    {
        if (rscom1->IsBusy())
            rscom1->RunPendingMission();
    }

    testsupport::TempFolder folder_;
    MainFormOptions options_;
};

// The same with a window manager (openbox) on the X server, which frames,
// places, activates and maximises the windows as on a desktop.
class DesktopWindowManagerTest : public DesktopWindowTest {
protected:
    static void SetUpTestSuite()
    {
        static const testsupport::XvfbDisplay display(1280, 800);
        static const testsupport::WindowManager manager;
        StartApplication();
    }
};

}  // namespace brimvo::test
