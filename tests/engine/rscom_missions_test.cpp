// The engine's loop and missions: dispatch by name, the STM line settings and
// baud cap, the report lines of missions 5, 7 and 9, the port always closed
// afterwards, the terminal notices around each mission, and the thread.

#include "EngineFakes.h"
#include "rscom.h"

#include "TestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace brimvo::test {
namespace {

using namespace testsupport;

// The completion line is the last result line of each successful mission, in both languages.
const std::string kCompleteChinese = "Brimvo向您报告，命令执行完毕，一切正常";
const std::string kCompleteEnglish = "Brimvo:Mission Complete,Anything Ok!!!";

// Runs missions against a scripted port and a fake clock. TerminalFolder points at a temporary
// folder so the terminal notices of FakeTerminal can be found there.
class MissionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        engine->SetHost(&host);
        engine->PortName = "pts/7";
        engine->Baud = 115200;
        engine->TerminalFolder = folder.Path();
    }
    void TearDown() override
    {
        // gtest only evaluates the streamed message when the expectation fails, so front() is
        // reached only on a non-empty list.
        EXPECT_TRUE(port.mismatches.empty()) << port.mismatches.front();
        // Every scripted step must have been consumed by the mission.
        EXPECT_EQ(port.PendingSteps(), 0u);
    }

    // StartMission only queues the mission; RunPendingMission runs it on the calling thread.
    // Whatever the outcome, the engine must then be idle with no current mission and a closed
    // port.
    void Run(std::string_view mission)
    {
        ASSERT_TRUE(engine->StartMission(mission));
        EXPECT_TRUE(engine->IsBusy());
        engine->RunPendingMission();
        EXPECT_FALSE(engine->IsBusy());
        EXPECT_EQ(engine->CurrentMission(), "");
        EXPECT_EQ(engine->PortHandle, -1);
    }
    // Looks for a command byte followed by its bitwise complement; for example, 0x31 must be
    // followed by ~0x31 = 0xCE. The i + 1 < size bound also holds on an empty list.
    bool Sent(std::uint8_t command) const
    {
        for (std::size_t i = 0; i + 1 < port.sent.size(); ++i) {
            if (port.sent[i] == command && port.sent[i + 1] == static_cast<std::uint8_t>(~command))
                return true;
        }
        return false;
    }

    TempFolder folder;
    FakeClock clock;
    RecordingHost host;
    ScriptedPort port{clock};
    std::unique_ptr<rscom> engine = std::make_unique<rscom>(port, clock);
};

TEST_F(MissionTest, ReadInfoOpensAt8E1WithTheBaudCappedAndReportsCompletion)
{
    // Above the cap: the engine keeps the request in RequestedBaud but opens at 230400.
    engine->Baud = 460800;
    ExpectStmConnect(port, false);
    Run(missions::StmReadInfo);
    EXPECT_EQ(engine->RequestedBaud, 460800);
    EXPECT_EQ(engine->Baud, 230400);
    EXPECT_EQ(port.openedPath, "/dev/pts/7");
    EXPECT_EQ(port.applied.BaudRate, 230400u);
    EXPECT_EQ(port.applied.ByteSize, 8);
    EXPECT_EQ(port.applied.Parity, SerialParity::Even);
    EXPECT_EQ(port.applied.StopBits, SerialStopBits::One);
    EXPECT_FALSE(port.applied.ParityCheck);
    EXPECT_EQ(host.resultList.back(), kCompleteChinese);
    // The second result line reports the capped rate, not the requested one.
    EXPECT_EQ(host.resultList[1], "在串口pts/7连接成功@230400bps，耗时20毫秒");
    EXPECT_EQ(port.closes, 1);
}

TEST_F(MissionTest, BaudsUpTo230400AreKept)
{
    engine->Baud = 57600;
    // Language is read from the host's controls when the mission starts, so it is set on the host
    // here, not on the engine.
    host.controls.LanguageIndex = 1;
    ExpectStmConnect(port, false);
    Run(missions::StmReadInfo);
    EXPECT_EQ(engine->RequestedBaud, 57600);
    EXPECT_EQ(port.applied.BaudRate, 57600u);
    EXPECT_EQ(host.resultList.back(), kCompleteEnglish);
}

TEST_F(MissionTest, APortThatCannotBeOpenedGivesThePortOpenLine)
{
    port.openSucceeds = false;
    Run(missions::StmReadInfo);
    // Open failure gives the port name followed by the port layer's error text.
    EXPECT_EQ(host.resultList, std::vector<std::string>{"无法打开串口pts/7. No This comport Or In using!"});

    host.controls.LanguageIndex = 1;
    port.openSucceeds = true;
    // The second failure happens after a successful open: the settings are refused and no byte is
    // ever written.
    port.settingsSucceed = false;
    Run(missions::StmErase);
    EXPECT_EQ(host.resultList.back(), "Error Openpts/7. Not Support Setting(bps/byte size etc)!");
    EXPECT_TRUE(port.sent.empty());
}

TEST_F(MissionTest, PortNamesAreNotCutShort)
{
    // Contains slashes, colons and dots, and is longer than a short fixed buffer, so it checks
    // that the name reaches "/dev/" whole.
    const std::string name = "serial/by-path/pci-0000:00:14.0-usb-0:2:1.0-port0";
    engine->PortName = name;
    port.openSucceeds = false;
    Run(missions::StmGo);
    EXPECT_EQ(port.openedPath, "/dev/" + name);
    EXPECT_EQ(host.resultList.back(), "无法打开串口" + name + ". No This comport Or In using!");
}

TEST_F(MissionTest, AFailedConnectEndsTheMissionWithoutFurtherLines)
{
    // Scripts 402 writes of 0x7F with no reply bytes given. The mission ends on the time-out line
    // and shows nothing after it.
    for (int i = 0; i < 402; ++i)
        port.Expect({0x7F});
    Run(missions::StmReadInfo);
    EXPECT_EQ(host.resultList.back(), "芯片超时无应答，无法连接");
}

TEST_F(MissionTest, EraseOfAReadableChipWritesTheOptionBytesThenReportsCompletion)
{
    std::copy(kStmOptionBytes.begin(), kStmOptionBytes.end(), engine->STM32OptionBytes.begin());
    ExpectStmConnect(port, false);
    port.Expect({0x43, 0xBC}, kStmAck);
    port.Expect({0xFF, 0x00}, kStmAck);
    // The checksum is the XOR of the leading 0x0F and every option byte, matching the frame
    // scripted two lines below.
    std::uint8_t checksum = 0x0F;
    for (const std::uint8_t b : kStmOptionBytes)
        checksum ^= b;
    port.Expect({0x31, 0xCE}, kStmAck);
    port.Expect({0x1F, 0xFF, 0xF8, 0x00, 0x18}, kStmAck);
    port.Expect(Join(Join({0x0F}, kStmOptionBytes), {checksum}), kStmAck);
    Run(missions::StmErase);
    // Only the last four lines are compared, because the connect lines before them are covered by
    // other tests.
    const std::vector<std::string> tail(host.resultList.end() - 4, host.resultList.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"全片擦除成功",
                                              "写入选项字节： A5 5A FF 00 FF 00 FF 00 FF 00 FF 00 FF 00 FF 00",
                                              "成功写入选项字节", kCompleteChinese}));
}

TEST_F(MissionTest, EraseOfAProtectedChipUnprotectsItAndWritesNoOptionBytes)
{
    ExpectStmConnect(port, true);
    // On a protected chip this command gets two replies and replaces the erase and the option-byte
    // write.
    port.Expect({0x92, 0x6D}, {0x79, 0x79});
    Run(missions::StmErase);
    const std::vector<std::string> tail(host.resultList.end() - 2, host.resultList.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"去除读保护，并擦除成功", kCompleteChinese}));
    // The option-byte write command is never sent on this path.
    EXPECT_FALSE(Sent(0x31));
}

TEST_F(MissionTest, AnUnprotectThatFailsIsNotReportedAsComplete)
{
    host.controls.LanguageIndex = 1;
    ExpectStmConnect(port, true);
    // The second reply differs from the one accepted in the previous test, so the unprotect counts
    // as failed.
    port.Expect({0x92, 0x6D}, {0x79, 0x1F});
    Run(missions::StmErase);
    EXPECT_EQ(host.resultList.back(), "Failed To Disable ReadOut Protection!!!");
    // The completion line appears nowhere in host.shown, not just as the last line.
    EXPECT_EQ(std::count(host.shown.begin(), host.shown.end(), kCompleteEnglish), 0);
}

TEST_F(MissionTest, ARefusedEraseEndsSilently)
{
    ExpectStmConnect(port, false);
    port.Expect({0x43, 0xBC}, kStmAck);
    port.Expect({0xFF, 0x00}, kStmNack);
    Run(missions::StmErase);
    // After a refused erase the last line is still the option-byte line from the connect, so no
    // error line is added.
    EXPECT_TRUE(host.resultList.back().starts_with("读出的选项字节"));
    EXPECT_FALSE(Sent(0x31));
}

TEST_F(MissionTest, GoStartsTheProgramAndReports)
{
    // Both languages share one engine and port. Each pass scripts a full connect again because
    // every Run closes the port.
    for (const int language : {0, 1}) {
        host.controls.LanguageIndex = language;
        ExpectStmConnect(port, false);
        port.Expect({0x21, 0xDE}, kStmAck);
        port.Expect({0x08, 0x00, 0x00, 0x00, 0x08}, kStmAck);
        Run(missions::StmGo);
        const std::vector<std::string> tail(host.resultList.end() - 2, host.resultList.end());
        if (language == 0)
            EXPECT_EQ(tail, (std::vector<std::string>{"从0x08000000运行程序，成功！！！", kCompleteChinese}));
        else
            EXPECT_EQ(tail, (std::vector<std::string>{"Go from 0x08000000 Ok!!!", kCompleteEnglish}));
    }
}

TEST_F(MissionTest, AFailedGoEndsWithNoLine)
{
    ExpectStmConnect(port, false);
    port.Expect({0x21, 0xDE}, kStmAck);
    port.Expect({0x08, 0x00, 0x00, 0x00, 0x08}, kStmNack);
    Run(missions::StmGo);
    EXPECT_TRUE(host.resultList.back().starts_with("读出的选项字节"));
}

TEST_F(MissionTest, UnknownMissionsRunNothingButStillClose)
{
    // A trailing space and a lower-case prefix are each enough to miss the known name, so names
    // match byte for byte. "Program" is not among the names either.
    for (const std::string_view name : {"STM_读器件信息 ", "stm_读器件信息", "Program"}) {
        SCOPED_TRACE(std::string(name));
        const int closeCalls = port.closeCalls;
        Run(name);
        // The port is closed even though it was never opened.
        EXPECT_GT(port.closeCalls, closeCalls);
    }
    EXPECT_EQ(port.opens, 0);
    EXPECT_TRUE(host.shown.empty());
}

TEST_F(MissionTest, TheTerminalLetsGoOfThePortBeforeAndTakesItBackAfter)
{
    EventLog log;
    clock.log = &log;
    // The terminal's caption spells the port in upper case while PortName is "pts/7", and the
    // notices still arrive. The callback logs each notice together with how many closes the port
    // had seen at that moment.
    FakeTerminal terminal(folder.Path(), "TVadokComForm", "PTS/7 : 115200", [&](const CopyDataMessage& m) {
        log.Add("notice " + std::to_string(m.DataWord) + " closes " + std::to_string(port.closes.load()));
    });
    host.controls.MenuUseVadokComm = true;
    ExpectStmConnect(port, false);
    Run(missions::StmReadInfo);

    ASSERT_GE(log.events.size(), 3u);
    // The first notice goes out before any close and is followed by a 200 ms sleep. The last
    // notice goes out after the port has closed once.
    EXPECT_EQ(log.events[0], "notice 0 closes 0");
    EXPECT_EQ(log.events[1], "sleep 200");
    EXPECT_EQ(log.events.back(), "notice 1 closes 1");
    const auto messages = terminal.Messages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].Data, "7316");
    EXPECT_EQ(messages[1].Data, "7316");
}

TEST_F(MissionTest, AnUnknownMissionStillSendsBothNotices)
{
    FakeTerminal terminal(folder.Path(), "TVadokComForm", "pts/7 : 115200");
    host.controls.MenuUseVadokComm = true;
    // Only the run with the option on sends notices, so the second run adds none to the two
    // counted below.
    Run("nothing");
    host.controls.MenuUseVadokComm = false;
    Run("nothing");
    const auto messages = terminal.Messages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].DataWord, 0u);
    EXPECT_EQ(messages[1].DataWord, 1u);
    EXPECT_EQ(clock.now, 5200u);
}

TEST_F(MissionTest, AMissionIsStartedOnlyWhileTheEngineIsIdle)
{
    // An empty name is refused while the engine is idle.
    EXPECT_FALSE(engine->StartMission(""));
    ASSERT_TRUE(engine->StartMission(missions::StmGo));
    host.controls.LanguageIndex = 1;
    // Refused because a mission is already pending. The pending mission stays, with the controls
    // copied when it was started, so the later language change on the host does not reach it.
    EXPECT_FALSE(engine->StartMission(missions::StmReadInfo));
    EXPECT_EQ(engine->CurrentMission(), missions::StmGo);
    EXPECT_EQ(engine->Controls.LanguageIndex, 0);  // the controls of the mission that was started
    port.openSucceeds = false;
    engine->RunPendingMission();
    // The pending mission reports in Chinese, the language it was started with.
    EXPECT_EQ(host.resultList.back(), "无法打开串口pts/7. No This comport Or In using!");
}

TEST_F(MissionTest, StartingAMissionNeedsAHost)
{
    auto bare = std::make_unique<rscom>(port, clock);
    // Without SetHost there is no one to show results to, so the start throws instead of queuing.
    EXPECT_THROW(bare->StartMission(missions::StmGo), std::logic_error);
}

TEST_F(MissionTest, TheEngineThreadRunsEveryMissionItIsGiven)
{
    // The engine thread replaces the manual RunPendingMission calls; WaitUntilIdle bounds each
    // wait.
    engine->StartThread();
    ExpectStmConnect(port, false);
    ASSERT_TRUE(engine->StartMission(missions::StmReadInfo));
    ASSERT_TRUE(engine->WaitUntilIdle(std::chrono::seconds(10)));
    EXPECT_EQ(host.resultList.back(), kCompleteChinese);

    // Back-to-back starts: each is taken up, none is lost.
    for (int i = 0; i < 200; ++i) {
        ASSERT_TRUE(engine->StartMission("nothing")) << i;
        ASSERT_TRUE(engine->WaitUntilIdle(std::chrono::seconds(10))) << i;
    }
    // One close for the first mission plus at least one for each of the 200 empty missions.
    EXPECT_GE(port.closeCalls, 201);
}

// The names the window starts missions by, byte for byte, in the order the
// engine compares them.
TEST(MissionNames, AreTheTwelveNamesInTheirOrder)
{
    // Compared as a sequence, so both the text and the order of MissionNames are fixed.
    const std::vector<std::string_view> expected = {
        "LPC_连接并读器件信息",  "LPC_擦除器件",   "LPC_下载程序到器件",
        "LPC_连接并测试RamIsp",  "STM_读器件信息", "STM_开始读FLASH",
        "STM_擦除器件",          "STM_开始编程",   "STM_开始执行0x08000000",
        "STM_烧录IAP引导程序和应用程序", "连接IAP", "用IAP下载程序",
    };
    EXPECT_EQ(std::vector<std::string_view>(MissionNames.begin(), MissionNames.end()), expected);
}

TEST(EngineInitialState, PortLayerDefaultsAndAnIdleEngine)
{
    FakeClock clock;
    ScriptedPort port{clock};
    const auto engine = std::make_unique<rscom>(port, clock);
    // Defaults of an engine that has never opened a port, checked before any mission or SetHost.
    EXPECT_EQ(engine->PortName, "Com0");
    EXPECT_EQ(engine->PortHandle, -1);
    EXPECT_EQ(engine->CommMask, 5u);
    EXPECT_EQ(engine->LineSettings.BaudRate, 1250000u);
    EXPECT_EQ(engine->LineSettings.ByteSize, 8);
    EXPECT_EQ(engine->LineSettings.Parity, SerialParity::None);
    EXPECT_EQ(engine->LineSettings.StopBits, SerialStopBits::One);
    EXPECT_FALSE(engine->LineSettings.ParityCheck);
    EXPECT_EQ(engine->Timeouts.ReadIntervalTimeout, 0xFFFFFFFFu);
    EXPECT_EQ(engine->Timeouts.ReadTotalTimeoutMultiplier, 0xFFFFFFFFu);
    EXPECT_EQ(engine->Timeouts.ReadTotalTimeoutConstant, 2000u);
    EXPECT_EQ(engine->Timeouts.WriteTotalTimeoutMultiplier, 2u);
    EXPECT_EQ(engine->Timeouts.WriteTotalTimeoutConstant, 100u);
    EXPECT_EQ(engine->AutoProgramWord, 0u);
    EXPECT_EQ(engine->StopFlag, 0);
    EXPECT_EQ(engine->WatchdogLine, 0);
    EXPECT_EQ(engine->DtrLevel, 0);
    EXPECT_EQ(engine->RtsLevel, 0);
    EXPECT_TRUE(engine->ReportText.empty());
    EXPECT_FALSE(engine->IsBusy());
    EXPECT_EQ(engine->CurrentMission(), "");
    EXPECT_EQ(port.opens, 0);
}

TEST_F(MissionTest, ReportsFollowTheLanguageAndTheBeepOption)
{
    engine->ReportText = "earlier";
    // Index 2 is neither 0 nor 1, so the completion report adds no line in either language and the
    // earlier ReportText stays last.
    engine->Controls.LanguageIndex = 2;
    engine->ReportMissionComplete();
    EXPECT_EQ(host.resultList.back(), "earlier");

    // No beep while menuBeepEnable is off. Once it is on, frequency and duration are passed to the
    // host unchanged.
    engine->Link().BeepIfEnabled(1000, 500);
    EXPECT_TRUE(host.beeps.empty());
    engine->Controls.menuBeepEnable = true;
    engine->Link().BeepIfEnabled(400, 200);
    EXPECT_EQ(host.beeps, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{400, 200}}));
}

// What a client hands the link ends up in the engine's record and the window.
TEST_F(MissionTest, TheLinkKeepsProgressAndClearsTheResultList)
{
    // Each link call is forwarded to the host; ShowProgress also keeps the value in
    // engine->Progress.
    ChipLink& link = engine->Link();
    link.ShowLine("一", "one");
    link.ShowProgress(42);
    EXPECT_EQ(engine->Progress, 42);
    EXPECT_EQ(host.progress, std::vector<std::int32_t>{42});
    link.ClearLines();
    EXPECT_TRUE(host.resultList.empty());
    link.WriteEd1Text("AB");
    link.AppendProgramLog("Program Success:");
    EXPECT_EQ(host.ed1Texts, std::vector<std::string>{"AB"});
    EXPECT_EQ(host.programLog, std::vector<std::string>{"Program Success:"});

    engine->MissionStartTick = 1000;
    clock.now = 1250;
    // The elapsed time is the clock's now minus MissionStartTick: 1250 − 1000 = 250.
    EXPECT_EQ(link.ElapsedMs(), 250u);
    engine->StopFlag = 1;
    // StopRequested reads StopFlag directly, with no mission running.
    EXPECT_TRUE(link.StopRequested());
}

}  // namespace
}  // namespace brimvo::test
