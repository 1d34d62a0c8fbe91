// The CIS calibration through the frame against the simulated machine and
// its sensor model, without a window: the test thread plays the window's
// thread and the operator (paper in and out at the prompts).

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>

#include "cis_adjust_option.h"
#include "cis_calibration.h"
#include "station_frame.h"

namespace ostrevan {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Fixture that runs the CIS calibration through StationFrame's host and simulated machine. The
// constructor creates the sensor model up front and turns the host's confirm prompts into paper
// moves, so a whole run needs no person.
class FrameCalibration : public StationFrame {
protected:
    FrameCalibration()
    {
        // A no-op change is enough to emplace the sensor, so every test starts with a sensor
        // present before any fault or delay is set on it.
        OnSensor([](machinesim::CisSensor&) {});
        // Prompts are matched by substring: text containing the first phrase sets whitePaper, text
        // containing the second clears it, and any other confirm changes nothing.
        m_Host.onConfirm = [this](const std::string& text) {
            if (text.find("放入白纸") != std::string::npos)
                OnSensor([](machinesim::CisSensor& sensor) { sensor.whitePaper = true; });
            if (text.find("拿出白纸") != std::string::npos)
                OnSensor([](machinesim::CisSensor& sensor) { sensor.whitePaper = false; });
        };
    }
    // Clears the current CIS adjust option so the model set by StartLinked does not carry into the
    // next test.
    ~FrameCalibration() override { SetCurrentCisAdjust({}); }

    // The change runs under the machine state's lock, which the simulated machine also takes, and
    // a default sensor is emplaced first if none exists.
    void OnSensor(const std::function<void(machinesim::CisSensor&)>& change)
    {
        std::lock_guard lock(m_Machine.state.lock);
        if (!m_Machine.state.cisSensor)
            m_Machine.state.cisSensor.emplace();
        change(*m_Machine.state.cisSensor);
    }

    // The model goes into the adjust option before Start so activation sees it. The wait needs
    // both the command lamp lit and the scheme result at 1. EXPECT rather than ASSERT reports a
    // timeout but still returns the frame.
    FrameCore& StartLinked(int model)
    {
        SetCurrentCisAdjust({0, 0, model});
        FrameCore& frame = Start();
        EXPECT_TRUE(PumpUntil([&] { return m_Host.status.commandLamp && frame.Data().SchemeResult() == 1; }));
        return frame;
    }

    // Gives every wait in these tests a 30 s default limit.
    bool PumpUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit = 30s)
    {
        return StationFrame::PumpUntil(condition, limit);
    }

    // A run counts as over once the frame's calibration flag is cleared; false if that does not
    // happen within the limit.
    bool Calibrated()
    {
        return PumpUntil([this] { return !m_Frame->Flags().calibration; });
    }

    bool Shown(const std::string& text) const
    {
        // Exact match against each shown message, not a substring search.
        return std::find(m_Host.messages.begin(), m_Host.messages.end(), text) != m_Host.messages.end();
    }

    CIS_PARAMETERS MachineBlock()
    {
        // A copy taken under the lock gives a snapshot the machine's thread cannot change during
        // the comparison.
        std::lock_guard lock(m_Machine.state.lock);
        return m_Machine.state.cisParameters;
    }

    CIS_PARAMETERS WrittenBlock()
    {
        CIS_PARAMETERS block;
        // Reads back CIS_parameter.bin from the base folder; a short file fails the byte-count
        // check below.
        std::ifstream file(fs::path(m_Base.Path()) / "CIS_parameter.bin", std::ios::binary);
        file.read(reinterpret_cast<char*>(block.words.data()), sizeof block);
        EXPECT_EQ(file.gcount(), static_cast<std::streamsize>(sizeof block));
        return block;
    }
};

TEST_F(FrameCalibration, AWholeRunUploadsTheWrittenBlockForModels0And2)
{
    for (int model : {0, 2}) {
        SCOPED_TRACE(model);
        FrameCore& frame = StartLinked(model);
        // Each pass starts with no paper; the confirm callback puts it in when the prompt asks.
        OnSensor([](machinesim::CisSensor& sensor) { sensor.whitePaper = false; });
        // Cleared so the page-call checks below see only this run's calls.
        m_Host.pageCalls.clear();
        frame.OnCisCalibrate();
        EXPECT_TRUE(frame.Flags().calibration);
        ASSERT_TRUE(Calibrated());
        EXPECT_TRUE(Shown("参数上传成功！"));
        EXPECT_TRUE(m_Host.warnings.empty());
        EXPECT_EQ(m_Machine.Requests(command::kCisParameters), 1);
        const CIS_PARAMETERS uploaded = MachineBlock();
        EXPECT_EQ(uploaded.words, WrittenBlock().words);
        // Words 3488 to 4095 of the upload must equal 16384 * k + 4096 for k from 1440 to 2047;
        // for example, k = 1440 expects 23597056. ASSERT stops at the first mismatch rather than
        // reporting up to 608 failures.
        for (std::uint32_t k = 1440; k < 2048; ++k)
            ASSERT_EQ(uploaded.words[2048 + k], 16384 * k + 4096);
        {
            std::lock_guard lock(m_Machine.state.lock);
            // Model 0 leaves the capture selector at -1, and model 2 sets it to 1.
            EXPECT_EQ(m_Machine.state.captureSelector, model == 0 ? -1 : 1);
        }
        // The images were shown as they came; at the end the debug page is
        // reset and the results shown.
        const auto& calls = m_Host.pageCalls;
        EXPECT_NE(std::find(calls.begin(), calls.end(), "current 3"), calls.end());
        if (model == 0) {
            // The black capture, the last one shown, is in the store.
            const auto& black = frame.Data().ReferenceImage(0);
            EXPECT_TRUE(std::any_of(black.begin(), black.end(), [](std::uint8_t p) { return p > 0; }));
            EXPECT_TRUE(std::all_of(black.begin(), black.end(), [](std::uint8_t p) { return p < 35; }));
        }
        const auto done = std::find(calls.begin(), calls.end(), "reset 1");
        ASSERT_NE(done, calls.end());
        // The four calls from "reset 1" on must be exactly these, in this order. std::min keeps
        // the range inside the list if it ends sooner.
        EXPECT_EQ(std::vector<std::string>(done, std::min(done + 4, calls.end())),
                  (std::vector<std::string>{"reset 1", "current 10", "update 2 11", "update 1 11"}));
        // Dropping the frame and clearing received commands lets the next model's Requests counts
        // start from zero.
        m_Frame.reset();
        m_Machine.Commands().ClearReceived();
    }
}

TEST_F(FrameCalibration, ASecondStartWhileBusyIsRefused)
{
    // A 300 ms capture keeps the first run busy, so the second call arrives while it runs.
    OnSensor([](machinesim::CisSensor& sensor) { sensor.captureDelay = 300ms; });
    FrameCore& frame = StartLinked(0);
    frame.OnCisCalibrate();
    frame.OnCisCalibrate();
    EXPECT_TRUE(Shown("正在进行CIS校准！"));
    ASSERT_TRUE(Calibrated());
    EXPECT_EQ(m_Machine.Requests(command::kCisParameters), 1);
    EXPECT_EQ(std::count(m_Host.messages.begin(), m_Host.messages.end(), "参数上传成功！"), 1);
}

TEST_F(FrameCalibration, FailuresOfTheMachineNeverUpload)
{
    // Each case injects one sensor fault and names the message, the warning and the upload request
    // count it expects. An empty string means none is expected.
    struct Case {
        const char* name;
        std::function<void(machinesim::CisSensor&)> inject;
        std::string message;
        std::string warning;
        int uploads;
    };
    const std::vector<Case> cases = {
        {"capture fails", [](machinesim::CisSensor& s) { s.faults.failCapture = true; }, "", "", 0},
        {"dark segment", [](machinesim::CisSensor& s) { s.faults.darkYSegment = 2; }, "",
         CalibrationWarningText(calibration::kWhiteWrong), 0},
        {"upload fails", [](machinesim::CisSensor& s) { s.faults.failUpload = true; }, "参数上传失败！", "", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The sensor is reset to defaults before each injection so one case's fault does not carry
        // into the next.
        OnSensor([&c](machinesim::CisSensor& sensor) {
            sensor = {};
            c.inject(sensor);
        });
        m_Host.messages.clear();
        m_Host.warnings.clear();
        FrameCore& frame = StartLinked(0);
        frame.OnCisCalibrate();
        ASSERT_TRUE(Calibrated());
        EXPECT_FALSE(Shown("参数上传成功！"));
        if (!c.message.empty()) {
            EXPECT_TRUE(Shown(c.message));
        }
        EXPECT_EQ(m_Host.warnings, c.warning.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.warning});
        // A failed upload reached the machine but was never taken.
        EXPECT_EQ(m_Machine.Requests(command::kCisParameters), c.uploads);
        m_Frame.reset();
        m_Machine.Commands().ClearReceived();
    }
}

TEST_F(FrameCalibration, CancelEndsTheRunAfterThePassAtHand)
{
    // A 200 ms capture keeps the run inside a pass when the cancel arrives.
    OnSensor([](machinesim::CisSensor& sensor) { sensor.captureDelay = 200ms; });
    FrameCore& frame = StartLinked(0);
    frame.OnCisCalibrate();
    ASSERT_TRUE(PumpUntil([this] { return m_Machine.Requests(command::kCaptureCisImage) >= 2; }));
    frame.OnCisCalibrateCancel();
    ASSERT_TRUE(Calibrated());
    EXPECT_EQ(m_Machine.Requests(command::kCisParameters), 0);
    EXPECT_LE(m_Machine.Requests(command::kCaptureCisImage), 6);  // this pass's two exchanges at most more
    EXPECT_FALSE(frame.Link().CisCalibration().busy);
}

// If Close returns before this much time has passed, the thread did not sit out a capture reply.
constexpr std::chrono::seconds kCaptureDelay{20};

// Closing the window while the thread waits on the machine, and while it
// waits for the operator, ends the thread before the frame goes.
TEST_F(FrameCalibration, ClosingMidPassEndsTheThread)
{
    // With false, the close comes while the paper prompt is still unanswered. With true, the
    // prompt is answered first and the close comes during a 20 s capture.
    for (bool waitOnMachine : {false, true}) {
        SCOPED_TRACE(waitOnMachine);
        OnSensor([waitOnMachine](machinesim::CisSensor& sensor) {
            sensor = {};
            sensor.whitePaper = true;
            if (waitOnMachine)
                sensor.captureDelay = kCaptureDelay;
        });
        FrameCore& frame = StartLinked(0);
        frame.OnCisCalibrate();
        if (waitOnMachine) {
            m_Host.Pump();  // the operator confirms the paper
            ASSERT_TRUE(PumpUntil([this] { return m_Machine.Requests(command::kCaptureCisImage) >= 2; }));
        }
        const auto start = std::chrono::steady_clock::now();
        frame.Close();
        // The thread did not wait for the machine's reply.
        EXPECT_LT(std::chrono::steady_clock::now() - start, kCaptureDelay);
        EXPECT_FALSE(frame.Link().CisCalibration().busy);
        // A thread that is no longer joinable shows that Close joined it rather than leaving it
        // running.
        EXPECT_FALSE(frame.Link().CisCalibration().thread.joinable());
        EXPECT_EQ(m_Machine.Requests(command::kCisParameters), 0);
        m_Frame.reset();
    }
}

}  // namespace
}  // namespace ostrevan
