#pragma once

// A frame without a window against the simulated machine: the test thread
// plays the window's thread by running what the frame posts.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "HangGuard.h"
#include "frame_core.h"
#include "recording_host.h"
#include "station_base.h"

namespace ostrevan {

class StationFrame : public ::testing::Test {
protected:
    explicit StationFrame(const std::string& scheme = "标准") : m_Base(m_Machine, scheme) {}

    // Creates and starts the frame as the window does.
    FrameCore& Start()
    {
        m_Frame = std::make_unique<FrameCore>(m_Host);
        EXPECT_TRUE(m_Frame->CheckConfiguration(m_Base.Path()));
        m_Frame->Activate();
        return *m_Frame;
    }

    // Plays the window's thread until the condition holds.
    bool PumpUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit = std::chrono::seconds(15))
    {
        return stationtest::PumpUntil(m_Host, condition, limit);
    }

    void PumpFor(std::chrono::milliseconds time)
    {
        PumpUntil([] { return false; }, time);
    }

    bool LinkedUp(const std::string& serialText = "SN: KV20 2600 1234")
    {
        return PumpUntil([&] {
            const auto& status = m_Host.status;
            return status.commandLamp && status.dataLamp && status.serialNumberText == serialText;
        });
    }

    int FirstRequest(std::uint16_t code)
    {
        const auto frames = m_Machine.Commands().Received();
        for (std::size_t i = 0; i < frames.size(); ++i) {
            if (frames[i].header.code == code)
                return static_cast<int>(i);
        }
        return -1;
    }

    stationtest::SimulatedMachine m_Machine;
    stationtest::StationBase m_Base;
    stationtest::RecordingHost m_Host;
    std::unique_ptr<FrameCore> m_Frame;
    testsupport::HangGuard m_Guard{std::chrono::seconds(120), "station frame test"};
};

}  // namespace ostrevan
