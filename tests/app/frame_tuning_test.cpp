// The frame's tuning, light and parameter commands against the simulated
// machine, without a window; the prompter answers by script.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "TestFiles.h"
#include "private_profile.h"
#include "station_frame.h"

namespace ostrevan {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using machinesim::CommandFault;

// Drives the frame's tuning, light, CIS-parameter and settings commands against the simulated
// machine, with the test thread pumping the host in place of a window and the host answering
// yes/no questions from a scripted list taken in order. StartLinked waits for the link and the
// scheme check, then clears the recorded page calls. The test fires the potentiometer-poll timer
// itself through PollUntil. Machine and FailChannelsTwoAndFive read or change the simulator's
// state under its lock, and faults injected per command code (CutShort, LateReply, DropMidReply)
// drive the error paths.
class FrameTuning : public StationFrame {
protected:
    FrameCore& StartLinked()
    {
        FrameCore& frame = Start();
        EXPECT_TRUE(LinkedUp());
        EXPECT_TRUE(PumpUntil([&] { return frame.Data().SchemeResult() == 1; }));
        // After the clear, page-call checks such as the reset and update order see only the calls
        // the test caused.
        m_Host.pageCalls.clear();
        return frame;
    }

    // Lets timer 4 tick (while it runs) until the condition holds.
    bool PollUntil(FrameCore& frame, const std::function<bool()>& condition)
    {
        return PumpUntil([&] {
            // Ticking only while the host lists the timer means a timer the frame killed stops the
            // polling.
            if (m_Host.timers.count(timer::kPotentiometerPoll) != 0)
                frame.OnTimer(timer::kPotentiometerPoll);
            return condition();
        });
    }

    bool Asked(const std::string& question) const
    {
        return std::count(m_Host.questions.begin(), m_Host.questions.end(), question) > 0;
    }

    bool PageCalled(const std::string& call) const
    {
        return std::count(m_Host.pageCalls.begin(), m_Host.pageCalls.end(), call) > 0;
    }

    template <typename T>
    T Machine(T machinesim::MachineState::*field)
    {
        std::lock_guard lock(m_Machine.state.lock);
        return m_Machine.state.*field;
    }

    // Channels DIR2 and DIR5 fail their automatic adjustment.
    void FailChannelsTwoAndFive()
    {
        std::lock_guard lock(m_Machine.state.lock);
        // kDirRecordIndex turns a display position into the machine's record index, so positions 1
        // and 4 are the second and fifth channels.
        m_Machine.state.failingRecords[kDirRecordIndex[1]] = true;
        m_Machine.state.failingRecords[kDirRecordIndex[4]] = true;
    }
};

TEST_F(FrameTuning, TuningByHandPollsSetsAValueAndStops)
{
    FrameCore& frame = StartLinked();
    {
        std::lock_guard lock(m_Machine.state.lock);
        // The value sits at the record index for display position 2, and the store must show it at
        // position 2, which checks the reorder.
        m_Machine.state.state.potentiometers.values[kDirRecordIndex[2]] = 3333;
    }
    frame.RheostatStart();
    ASSERT_TRUE(PumpUntil([&] { return frame.Flags().tuning; }));
    // Starting by hand runs the poll timer at 200 and puts the machine in debug mode.
    EXPECT_EQ(m_Host.timers[timer::kPotentiometerPoll], 200);
    EXPECT_TRUE(Machine(&machinesim::MachineState::rheostatDebug));

    // The store holds the state with the channels in display order.
    ASSERT_TRUE(PollUntil(frame, [&] { return frame.Data().MachineState().potentiometers.values[2] == 3333; }));
    EXPECT_TRUE(PageCalled("current 0"));

    // Setting display position 2 must land on the same record index the 3333 was read from.
    frame.SetPotentiometer(2, 4500);
    ASSERT_TRUE(PumpUntil([&] {
        std::lock_guard lock(m_Machine.state.lock);
        return m_Machine.state.state.potentiometers.values[kDirRecordIndex[2]] == 4500;
    }));

    frame.RheostatStop();
    ASSERT_TRUE(PumpUntil([&] { return !frame.Flags().tuning; }));
    EXPECT_EQ(m_Host.timers.count(timer::kPotentiometerPoll), 0u);
    EXPECT_TRUE(PageCalled("reset 1"));
    EXPECT_FALSE(Machine(&machinesim::MachineState::rheostatDebug));
    EXPECT_TRUE(m_Host.messages.empty());
}

TEST_F(FrameTuning, AssemblyLineAdjustmentThatSucceedsIsSavedAndEnds)
{
    FrameCore& frame = StartLinked();
    // The first answer is for the paper prompt, the second for the save question after success.
    m_Host.answers = {true, true};  // paper in; save
    frame.LineAutoCalibrate();
    ASSERT_TRUE(PumpUntil([&] { return frame.Flags().autoAdjust; }));
    EXPECT_EQ(m_Host.questions.front(), "请放入校准纸，开始自动校准");

    // By the time page 12 is current, the frame has stopped tuning, killed the timer, saved to
    // flash once and ended debug mode.
    ASSERT_TRUE(PollUntil(frame, [&] { return PageCalled("current 12"); }));
    EXPECT_EQ(m_Host.questions.back(), "校准成功，是否保存并结束校准？");
    EXPECT_EQ(m_Host.questionIcons.back(), MessageIcon::Information);
    EXPECT_FALSE(frame.Flags().tuning);
    EXPECT_FALSE(frame.Flags().autoAdjust);
    EXPECT_EQ(m_Host.timers.count(timer::kPotentiometerPoll), 0u);
    EXPECT_EQ(Machine(&machinesim::MachineState::flashSaves), 1);
    EXPECT_FALSE(Machine(&machinesim::MachineState::rheostatDebug));
    // Every DIRn tuned automatically settled in the middle of its range.
    for (std::size_t k = 0; k < 6; ++k)
        EXPECT_EQ(frame.Data().MachineState().potentiometers.values[k], 128u) << k;
    const auto& calls = m_Host.pageCalls;
    // Page 1 is reset before "update 1 11", which comes before "update 2 11".
    const auto reset = std::find(calls.begin(), calls.end(), "reset 1");
    const auto flags = std::find(calls.begin(), calls.end(), "update 1 11");
    EXPECT_LT(reset, flags);
    EXPECT_LT(flags, std::find(calls.begin(), calls.end(), "update 2 11"));
}

TEST_F(FrameTuning, FailingInfraredChannelsAreNamedAndCanBeTriedAgain)
{
    FailChannelsTwoAndFive();
    FrameCore& frame = StartLinked();
    // Paper in, then yes to the first failure prompt, then no to the second.
    m_Host.answers = {true, true, false};  // paper in; try again; give up
    frame.LineAutoCalibrate();
    ASSERT_TRUE(PumpUntil([&] { return frame.Flags().autoAdjust; }));

    const std::string prompt = "校准失败：红外2,5 是否重新校准？";
    // The channels report "still tuning" for their first reads: no question yet.
    frame.OnTimer(timer::kPotentiometerPoll);
    PumpFor(100ms);
    EXPECT_FALSE(Asked(prompt));

    // The failure prompt names channels 2 and 5 with a warning icon; answering yes restarts the
    // poll timer with auto-adjust still on.
    ASSERT_TRUE(PollUntil(frame, [&] { return Asked(prompt); }));
    EXPECT_EQ(m_Host.questionIcons.back(), MessageIcon::Warning);
    ASSERT_TRUE(PumpUntil([&] { return m_Host.timers.count(timer::kPotentiometerPoll) != 0; }));
    EXPECT_TRUE(frame.Flags().autoAdjust);

    // The same prompt comes a second time; answering no ends debug mode with nothing saved to
    // flash, and pages 12 and 11 are still shown.
    ASSERT_TRUE(PollUntil(frame, [&] { return std::count(m_Host.questions.begin(), m_Host.questions.end(), prompt) == 2; }));
    ASSERT_TRUE(PumpUntil([&] { return !Machine(&machinesim::MachineState::rheostatDebug); }));
    EXPECT_FALSE(frame.Flags().tuning);
    EXPECT_FALSE(frame.Flags().autoAdjust);
    EXPECT_EQ(Machine(&machinesim::MachineState::flashSaves), 0);
    ASSERT_TRUE(PumpUntil([&] { return PageCalled("current 12") && PageCalled("current 11"); }));
}

TEST_F(FrameTuning, AssemblyLineRefusedOrCancelledLeavesTheMachineAlone)
{
    FrameCore& frame = StartLinked();
    // Refusing the paper prompt shows pages 12 and 11 without starting tuning or debug mode.
    m_Host.answers = {false};
    frame.LineAutoCalibrate();
    ASSERT_TRUE(PumpUntil([&] { return PageCalled("current 12") && PageCalled("current 11"); }));
    EXPECT_FALSE(frame.Flags().tuning);
    EXPECT_FALSE(Machine(&machinesim::MachineState::rheostatDebug));

    // Exit in the middle of an adjustment.
    m_Host.answers = {true};
    frame.LineAutoCalibrate();
    ASSERT_TRUE(PumpUntil([&] { return frame.Flags().autoAdjust; }));
    // ExitCalibration clears tuning and kills the timer before it returns; the machine leaves
    // debug mode only after pumping.
    frame.ExitCalibration();
    EXPECT_FALSE(frame.Flags().tuning);
    EXPECT_EQ(m_Host.timers.count(timer::kPotentiometerPoll), 0u);
    ASSERT_TRUE(PumpUntil([&] { return !Machine(&machinesim::MachineState::rheostatDebug); }));

    // A start request that fails.
    m_Machine.Commands().InjectFault(CommandFault::CutShort, command::kRheostatDebug);
    frame.LineAutoCalibrate();
    ASSERT_TRUE(PumpUntil([&] { return !m_Host.messages.empty(); }));
    EXPECT_EQ(m_Host.messages.back(), "滑动变阻器调试指令发送失败！");
}

TEST_F(FrameTuning, CommandsWithoutTheMachineSayItIsNotThere)
{
    // With the network stopped before start, each of the eight commands below gives one message,
    // in call order and without pumping, and none asks a question.
    m_Machine.StopNetwork();
    FrameCore& frame = Start();
    frame.LineAutoCalibrate();
    EXPECT_EQ(frame.Data().Flags().lineCalibration, 2);
    // "load 0" appears because this test used Start, not StartLinked, so nothing cleared the
    // calls; line calibration is marked 2 and the pages still change.
    EXPECT_EQ(m_Host.pageCalls, (std::vector<std::string>{"load 0", "current 3", "reset 1", "current 11"}));
    frame.RheostatStart();
    frame.RheostatStop();
    frame.SetPotentiometer(0, 2000);
    frame.RheostatAuto();
    frame.LightStart(1);
    frame.LightStop(1);
    frame.FetchCisParameters();
    EXPECT_EQ(m_Host.messages, (std::vector<std::string>{
                                   "网络未连接，请检查网络！", "网络未连接，请检查网络！", "网络未连接，请检查网络！",
                                   "设置数字电位器失败！请检查网络！", "发送自动调试指令失败！请检查网络！",
                                   "网络不通，指令发送失败！", "网络不通，指令发送失败！", "网络不通，请检查网络连接！"}));
    EXPECT_TRUE(m_Host.questions.empty());
}

TEST_F(FrameTuning, MachineGoneDuringAPollEndsTuning)
{
    FrameCore& frame = StartLinked();
    frame.RheostatStart();
    ASSERT_TRUE(PumpUntil([&] { return frame.Flags().tuning; }));
    // Cutting the state read short during a poll ends tuning, kills the timer and sets status word
    // 1 to -1, the value a cleared status holds.
    m_Machine.Commands().InjectFault(CommandFault::CutShort, command::kReadMachineState);
    ASSERT_TRUE(PollUntil(frame, [&] { return !frame.Flags().tuning; }));
    EXPECT_EQ(m_Host.messages.back(), "网络断开，调试失败！");
    EXPECT_EQ(m_Host.timers.count(timer::kPotentiometerPoll), 0u);
    EXPECT_EQ(frame.Data().DeviceStatus().words[1], -1);
}

TEST_F(FrameTuning, ClosingDuringAPollIsClean)
{
    FrameCore& frame = StartLinked();
    frame.RheostatStart();
    ASSERT_TRUE(PumpUntil([&] { return frame.Flags().tuning; }));
    // With a 300 ms late reply, a state read is still pending when the frame is destroyed 50 ms
    // later. The host is pumped once afterwards, and the machine must still leave debug mode.
    m_Machine.Commands().SetReplyDelay(300ms);
    m_Machine.Commands().InjectFault(CommandFault::LateReply, command::kReadMachineState);
    frame.OnTimer(timer::kPotentiometerPoll);
    std::this_thread::sleep_for(50ms);
    m_Frame.reset();
    m_Host.Pump();
    EXPECT_TRUE(PumpUntil([&] { return !Machine(&machinesim::MachineState::rheostatDebug); }));
}

TEST_F(FrameTuning, LightCodesReachTheMachine)
{
    FrameCore& frame = StartLinked();
    const struct {
        int code;
        std::uint16_t startCode;
        std::uint16_t stopCode;  // 0: stopping sends nothing
        std::uint16_t side;
        std::uint16_t colour;
    } cases[] = {{0, 0x0316, 0x0317, 1, 0}, {1, 0x0316, 0x0317, 1, 1}, {2, 0x0316, 0x0317, 1, 2},
                 {3, 0x0316, 0x0317, 0, 0}, {4, 0x0316, 0x0317, 0, 1}, {5, 0x0316, 0x0317, 0, 2},
                 {6, 0x0314, 0x0315, 0, 0}, {7, 0x0313, 0, 0, 0}};
    for (const auto& c : cases) {
        // Clearing per case lets each count start from zero; for code 7, only its start request is
        // on the list after stopping.
        m_Machine.Commands().ClearReceived();
        frame.LightStart(c.code);
        ASSERT_TRUE(PumpUntil([&] { return m_Machine.Requests(c.startCode) == 1; })) << c.code;
        if (c.startCode == 0x0316) {
            EXPECT_EQ(Machine(&machinesim::MachineState::light).side, c.side) << c.code;
            EXPECT_EQ(Machine(&machinesim::MachineState::light).colour, c.colour) << c.code;
        }
        frame.LightStop(c.code);
        if (c.stopCode != 0) {
            ASSERT_TRUE(PumpUntil([&] { return m_Machine.Requests(c.stopCode) == 1; })) << c.code;
        } else {
            PumpFor(100ms);
            EXPECT_EQ(m_Machine.Commands().Received().size(), 1u);
        }
    }
    EXPECT_TRUE(m_Host.messages.empty());

    // Code 9 is outside the table and is reported before any pumping.
    frame.LightStart(9);
    EXPECT_EQ(m_Host.messages.back(), "错误的发光指令！");
    m_Machine.Commands().InjectFault(CommandFault::CutShort, command::kLightOn);
    // With light-on cut short, code 4 gives its own failure message; stopping code 6 with
    // light-stop cut short gives the stop failure.
    frame.LightStart(4);
    ASSERT_TRUE(PumpUntil([&] { return m_Host.messages.back() == "下CIS发绿光指令发送失败！"; }));
    m_Machine.Commands().InjectFault(CommandFault::CutShort, command::kLightStop);
    frame.LightStop(6);
    ASSERT_TRUE(PumpUntil([&] { return m_Host.messages.back() == "停止发光指令发送失败！"; }));
}

TEST_F(FrameTuning, CisParametersAreWrittenAsTheMachineSentThem)
{
    FrameCore& frame = StartLinked();
    {
        std::lock_guard lock(m_Machine.state.lock);
        for (std::size_t i = 0; i < kCisParameterWords; ++i)
            m_Machine.state.cisParameters.words[i] = static_cast<std::uint32_t>(i * 2654435761u);
    }
    const fs::path file = fs::path(m_Base.Path()) / "CISParameter.bin";
    testsupport::WriteFile(file.string(), std::string(100000, 'x'));  // an older, longer file
    frame.FetchCisParameters();
    ASSERT_TRUE(PumpUntil([&] { return !m_Host.messages.empty(); }));
    EXPECT_EQ(m_Host.messages.back(), "CIS参数保存成功！");
    std::ifstream in(file, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The 100000-byte file is replaced by exactly the 16576 bytes received, so none of the older
    // tail survives.
    ASSERT_EQ(bytes.size(), 16576u);
    std::lock_guard lock(m_Machine.state.lock);
    EXPECT_EQ(std::memcmp(bytes.data(), m_Machine.state.cisParameters.words.data(), bytes.size()), 0);
}

TEST_F(FrameTuning, CisParameterFailuresAreReportedAndLeaveNoFile)
{
    FrameCore& frame = StartLinked();
    const fs::path file = fs::path(m_Base.Path()) / "CISParameter.bin";
    // A reply dropped midway is reported and writes no file.
    m_Machine.Commands().InjectFault(CommandFault::DropMidReply, command::kCisParameters);
    frame.FetchCisParameters();
    ASSERT_TRUE(PumpUntil([&] { return !m_Host.messages.empty(); }));
    EXPECT_EQ(m_Host.messages.back(), "获取CIS参数指令发送失败！");
    EXPECT_FALSE(fs::exists(file));

    // A folder in the file's place: the write fails and says so.
    fs::create_directory(file);
    frame.FetchCisParameters();
    ASSERT_TRUE(PumpUntil([&] { return m_Host.messages.size() == 2; }));
    EXPECT_EQ(m_Host.messages.back(), "CIS参数保存失败！");
    EXPECT_TRUE(fs::is_directory(file));
    // rfind at position 0 is a starts-with test: no file named "CISParameter.bin." plus a suffix
    // may be left in the base folder after the failed write.
    for (const auto& entry : fs::directory_iterator(m_Base.Path()))
        EXPECT_EQ(entry.path().filename().string().rfind("CISParameter.bin.", 0), std::string::npos) << entry.path();
}

TEST_F(FrameTuning, FlashClockPotentiometerAndNetSettingsFaultsAreReported)
{
    FrameCore& frame = StartLinked();
    // Each case cuts short the reply to one command code and checks the action's message;
    // SetPotentiometer and RheostatAuto share one code but report differently.
    const struct {
        std::uint16_t code;
        std::function<void()> act;
        std::string message;
    } cases[] = {
        {command::kSaveToFlash, [&] { frame.SaveFlash(); }, "存入flash失败！请检查网络！"},
        {command::kReloadFromFlash, [&] { frame.ReloadFlash(); }, "重载数字电位器值失败！请检查网络！"},
        {command::kSetPotentiometers, [&] { frame.SetPotentiometer(5, 3000); }, "设置数字电位器失败！请检查网络！"},
        {command::kSetPotentiometers, [&] { frame.RheostatAuto(); }, "发送自动调试指令失败！请检查网络！"},
        {command::kWriteNetSettings, [&] { frame.WriteNetSettings(NET_SETTINGS{}, nullptr); },
         "保存点钞机网络协议失败！请检查网络！"},
    };
    for (const auto& c : cases) {
        m_Host.messages.clear();
        m_Machine.Commands().InjectFault(CommandFault::CutShort, c.code);
        c.act();
        ASSERT_TRUE(PumpUntil([&] { return !m_Host.messages.empty(); })) << c.message;
        EXPECT_EQ(m_Host.messages.back(), c.message);
    }
    // A cut-short clock request during AutoInit shows its failure in the time text, not as a
    // message.
    m_Machine.Commands().InjectFault(CommandFault::CutShort, command::kSetMachineTime);
    frame.AutoInit();
    ASSERT_TRUE(PumpUntil([&] { return !frame.Data().TimeText().empty(); }));
    EXPECT_EQ(frame.Data().TimeText(), "时间设置失败，请检查网络后重试");
}

}  // namespace
}  // namespace ostrevan
