#pragma once

// The station's window on Qt's offscreen platform against the simulated
// machine and its console: the application, event helpers and a fixture
// with a started frame.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <thread>

#include <QApplication>
#include <QTimer>

#include "CMainFrame.h"
#include "CWideStatusBar.h"
#include "HangGuard.h"
#include "TestFiles.h"
#include "console.h"
#include "private_profile.h"
#include "station_base.h"
#include "window_test_support.h"

namespace ostrevan {

using stationtest::EnsureApplication;
using stationtest::ProcessUntil;

// When the next modal dialog of type D opens, edit is applied and it is accepted.
template <class D>
void AcceptNextDialog(std::function<void(D&)> edit)
{
    QTimer::singleShot(0, [edit] {
        auto* dialog = qobject_cast<D*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        edit(*dialog);
        dialog->accept();
    });
}

class StationWindow : public ::testing::Test {
protected:
    StationWindow()
    {
        EnsureApplication();
        WriteProfileString(m_Base.ConfigFile(), "SerialOption", "ComName", "ttySIM0");
        m_Console.Plug();
        RestartFrame();
    }

    // Closes the frame there is and starts one of type F, as the program
    // starts.
    template <class F = CMainFrame>
    F& RestartFrame()
    {
        m_Frame.reset();
        auto frame = std::make_unique<F>(SerialDeviceFolders{m_Console.DeviceNodes(), m_Console.DeviceClass()});
        F& started = *frame;
        m_Frame = std::move(frame);
        EXPECT_TRUE(m_Frame->Create());
        m_Frame->ActivateFrame();
        m_Frame->show();
        return started;
    }

    bool LinkedUp()
    {
        return ProcessUntil([&] {
            const StatusBarFields fields = m_Frame->WideStatusBar()->Fields();
            return fields.commandLamp && fields.dataLamp && fields.serialNumberText == "SN: KV20 2600 1234";
        });
    }

    testsupport::HangGuard m_Guard{std::chrono::seconds(120), "station window test"};
    testsupport::TempFolder m_Devices;
    stationtest::SimulatedMachine m_Machine;
    stationtest::StationBase m_Base{m_Machine};
    machinesim::Console m_Console{machinesim::ConsoleOptions{m_Devices.Path(), "ttySIM0"}};
    std::unique_ptr<CMainFrame> m_Frame;
};

}  // namespace ostrevan
