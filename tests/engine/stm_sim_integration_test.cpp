// Missions 5, 7 and 9 through the real termios port layer against the
// simulated STM32 boot loader on a pseudo-terminal, checked in both languages
// and against the chip's memory.

#include "EngineFakes.h"
#include "PtyTermios.h"
#include "rscom.h"

#include "TestFiles.h"

#include "Bootloader.h"
#include "PtyServer.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <regex>

namespace brimvo::test {
namespace {

using namespace testsupport;

// Every successful mission ends with one of these completion lines. Tests that leave LanguageIndex
// alone expect the Chinese one, and tests that set it to 1 expect the English one.
const std::string kCompleteChinese = "Brimvo向您报告，命令执行完毕，一切正常";
const std::string kCompleteEnglish = "Brimvo:Mission Complete,Anything Ok!!!";

class StmSimulatorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        server.Start();
        // The slave path begins with "/dev/", so dropping five characters gives the bare name the
        // engine takes, e.g. "/dev/pts/3" becomes "pts/3".
        portName = server.SlavePath().substr(5);  // after "/dev/"
        engine->SetHost(&host);
        engine->PortName = portName;
        engine->Baud = 115200;
        engine->TerminalFolder = folder.Path();
        // The 12-byte unique ID is read straight from the simulated memory. The identity lines
        // must show it as one unspaced hex string.
        uid = server.WithBootloader(
            [](stm32sim::Bootloader& b) { return b.Memory().Peek(stm32sim::kUniqueIdAddress, 12); });
    }

    // Runs the mission on the engine's own thread, as the window does.
    void Run(std::string_view mission)
    {
        // The thread is started before the mission is queued. A 60-second bound keeps a stuck
        // mission from hanging the test. A PortHandle of -1 afterwards shows the engine closed the
        // port, which is what lets a second Run reopen it.
        engine->StartThread();
        ASSERT_TRUE(engine->StartMission(mission));
        ASSERT_TRUE(engine->WaitUntilIdle(std::chrono::seconds(60)));
        EXPECT_EQ(engine->PortHandle, -1);
    }

    // The lines of a connect to the simulated part: the counting line and the
    // connect line carry timings; the rest is exact.
    void ExpectConnectLines(int language, const std::string& baud, bool readProtected)
    {
        // A read-protected chip gives two timing lines plus three identity lines: version, PID and
        // the protection notice. Any other chip gives two plus six. The assert stops before the
        // indexing below could run past the end.
        ASSERT_GE(host.resultList.size(), readProtected ? 5u : 8u);
        // One or more two-digit upper-case hex bytes, each followed by a space, so the received
        // bytes must end with a space.
        const std::string hex = "(([0-9A-F]{2} )+)";
        if (language == 0) {
            // The count after the dots and the millisecond figure change from run to run, so these
            // two lines are matched by pattern rather than by equality.
            EXPECT_TRUE(std::regex_match(host.resultList[0], std::regex("开始连接\\.\\.\\.[0-9]+, 接收到:" + hex)))
                << host.resultList[0];
            EXPECT_TRUE(std::regex_match(host.resultList[1],
                                         std::regex("在串口" + portName + "连接成功@" + baud + "bps，耗时[0-9]+毫秒")))
                << host.resultList[1];
        } else {
            EXPECT_TRUE(std::regex_match(host.resultList[0], std::regex("Connectting\\.\\.\\.[0-9]+, Received:" + hex)))
                << host.resultList[0];
            EXPECT_TRUE(std::regex_match(host.resultList[1],
                                         std::regex("Connect Ok @" + portName + "@" + baud + "bps,@[0-9]+ms")))
                << host.resultList[1];
        }
        // Boot loader version 2.2 and PID 0x410 come first. Then comes either the protection
        // notice, or the flash size, SRAM size, unique ID, and the 16 option bytes after a CR LF.
        std::vector<std::string> expected;
        if (language == 0) {
            expected = {"芯片内BootLoader版本号：2.2", "芯片PID：00000410"};
            if (readProtected) {
                expected.push_back("芯片已设置读保护，无法读取更多信息");
            } else {
                expected.push_back("芯片FLASH容量为128KB");
                expected.push_back("芯片SRAM容量为20KB(此信息仅供参考,新版本芯片已不包含此信息)");
                expected.push_back("96位的芯片唯一序列号：" + HexList(uid, ""));
                expected.push_back("读出的选项字节:\r\nA55AFF00FF00FF00FF00FF00FF00FF00");
            }
        } else {
            expected = {"BootLoader Version:2.2", "PID:00000410"};
            if (readProtected) {
                expected.push_back("ReadOut Protected! Nothing can read out");
            } else {
                expected.push_back("FLASH ROM size:128KB");
                expected.push_back("SRAM size:20KB(For reference only!!!)");
                expected.push_back("96bit unique device ID:" + HexList(uid, ""));
                expected.push_back("OptionBytes readout:\r\nA55AFF00FF00FF00FF00FF00FF00FF00");
            }
        }
        // Only lines from index 2 up to the expected count are compared here. Whatever follows is
        // left to LinesAfterConnect.
        const std::vector<std::string> identity(host.resultList.begin() + 2,
                                                host.resultList.begin() + 2 + static_cast<long>(expected.size()));
        EXPECT_EQ(identity, expected);
    }

    // Returns the lines after the 5- or 8-line connect block. If fewer lines arrived it returns an
    // empty list, so a short result fails the caller's equality check instead of reading past the
    // end.
    std::vector<std::string> LinesAfterConnect(bool readProtected)
    {
        const std::size_t connectLines = readProtected ? 5 : 8;
        if (host.resultList.size() < connectLines)
            return {};
        return {host.resultList.begin() + static_cast<long>(connectLines), host.resultList.end()};
    }

    // Runs f against the simulated boot loader through the server and hands back whatever f
    // returns. decltype(auto) keeps a returned reference a reference.
    template <typename F>
    decltype(auto) Chip(F&& f)
    {
        return server.WithBootloader(std::forward<F>(f));
    }

    // Shadows the helper in namespace test and removes every space from its output. The second
    // parameter is ignored.
    static std::string HexList(const Bytes& bytes, const std::string&)
    {
        std::string text = test::HexList(bytes);
        std::erase(text, ' ');
        return text;
    }

    // Members are destroyed in reverse order, so the engine, which holds a pointer to host, goes
    // before host and server.
    TempFolder folder;
    stm32sim::PtyServer server;
    std::string portName;
    Bytes uid;
    RecordingHost host;
    std::unique_ptr<rscom> engine = std::make_unique<rscom>();
};

TEST_F(StmSimulatorTest, ReadInfoInChinese)
{
    Run(missions::StmReadInfo);
    ExpectConnectLines(0, "115200", false);
    EXPECT_EQ(LinesAfterConnect(false), std::vector<std::string>{kCompleteChinese});
    // These fields must agree with the identity lines: 128 KB of flash and PID 0x410.
    EXPECT_EQ(engine->FlashKB, 128u);
    EXPECT_EQ(engine->ChipPid, 0x410u);
}

TEST_F(StmSimulatorTest, ReadInfoInEnglishOpensAt230400WhenAskedFor460800)
{
    host.controls.LanguageIndex = 1;
    // The engine is asked for 460800 but opens at 230400. It keeps the asked-for speed in
    // RequestedBaud and the speed used in Baud.
    engine->Baud = 460800;
    Run(missions::StmReadInfo);
    ExpectConnectLines(1, "230400", false);
    EXPECT_EQ(LinesAfterConnect(false), std::vector<std::string>{kCompleteEnglish});
    EXPECT_EQ(engine->RequestedBaud, 460800);
    EXPECT_EQ(engine->Baud, 230400);
    // The slave keeps the speed the engine set until someone changes it.
    const int fd = open(server.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const SlaveLineState state = ReadSlaveLineState(fd);
    close(fd);
    EXPECT_EQ(state.outputSpeed, 230400u);
}

TEST_F(StmSimulatorTest, EraseEmptiesTheFlashThenWritesTheOptionBytesThenReportsCompletion)
{
    Chip([](stm32sim::Bootloader& b) {
        // 4096 bytes of 0x3C at flash base plus 0x1000 give the erase something to clear.
        // Afterwards every flash byte must read 0xFF.
        const Bytes program(4096, 0x3C);
        b.Memory().Poke(stm32sim::kFlashBase + 0x1000, program);
    });
    // Write protection on the first sector, read protection off.
    const Bytes options = {0xA5, 0x5A, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00,
                           0xFE, 0x01, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00};
    // The erase mission writes these 16 bytes after the mass erase. The log line lists them
    // spaced, in the same order.
    std::copy(options.begin(), options.end(), engine->STM32OptionBytes.begin());
    Run(missions::StmErase);
    ExpectConnectLines(0, "115200", false);
    EXPECT_EQ(LinesAfterConnect(false),
              (std::vector<std::string>{"全片擦除成功",
                                        "写入选项字节： A5 5A FF 00 FF 00 FF 00 FE 01 FF 00 FF 00 FF 00",
                                        "成功写入选项字节", kCompleteChinese}));
    // This checks the chip's memory after the mission, so it sees what the engine actually wrote,
    // not what it reported.
    Chip([&](stm32sim::Bootloader& b) {
        const auto& flash = b.Memory().Flash();
        EXPECT_TRUE(std::all_of(flash.begin(), flash.end(), [](std::uint8_t v) { return v == 0xFF; }));
        const auto written = b.Memory().Options();
        EXPECT_EQ(Bytes(written.begin(), written.end()), options);
        EXPECT_FALSE(b.Memory().ReadProtected());
    });
}

TEST_F(StmSimulatorTest, EraseOfAProtectedChipUnprotectsItAndWritesNoOptionBytes)
{
    host.controls.LanguageIndex = 1;
    Chip([](stm32sim::Bootloader& b) {
        const Bytes program(1024, 0x11);
        b.Memory().Poke(stm32sim::kFlashBase, program);
        // A protected chip with a program in it takes the unprotect path instead of the plain
        // erase.
        b.Memory().SetReadProtected(true);
    });
    engine->STM32OptionBytes.fill(0x00);  // would protect everything if it were written
    Run(missions::StmErase);
    ExpectConnectLines(1, "115200", true);
    EXPECT_EQ(LinesAfterConnect(true),
              (std::vector<std::string>{"ReadOut Protection Disabled!!!Full Erased!!!", kCompleteEnglish}));
    // FlashKB stays 0 because a protected chip reports no flash size.
    EXPECT_EQ(engine->FlashKB, 0u);
    Chip([](stm32sim::Bootloader& b) {
        EXPECT_FALSE(b.Memory().ReadProtected());
        // The options come back as the factory values rather than the engine's all-zero bytes, and
        // the flash is erased.
        EXPECT_EQ(b.Memory().Options(), stm32sim::FactoryOptionBytes());
        EXPECT_EQ(b.Memory().Flash().front(), 0xFF);
    });
}

TEST_F(StmSimulatorTest, AnUnprotectTheChipRefusesIsNotReportedAsComplete)
{
    Chip([](stm32sim::Bootloader& b) {
        b.Memory().SetReadProtected(true);
        // The boot loader is set to NACK the readout-unprotect command. The mission must then give
        // only the failure line, with no completion line, and the chip stays protected.
        b.NackCommand(stm32sim::kCmdReadoutUnprotect, 1, 1);
    });
    Run(missions::StmErase);
    ExpectConnectLines(0, "115200", true);
    EXPECT_EQ(LinesAfterConnect(true), std::vector<std::string>{"去除读保护失败"});
    Chip([](stm32sim::Bootloader& b) { EXPECT_TRUE(b.Memory().ReadProtected()); });
}

TEST_F(StmSimulatorTest, GoStartsTheProgramInBothLanguages)
{
    Run(missions::StmGo);
    ExpectConnectLines(0, "115200", false);
    EXPECT_EQ(LinesAfterConnect(false), (std::vector<std::string>{"从0x08000000运行程序，成功！！！", kCompleteChinese}));
    Chip([](stm32sim::Bootloader& b) { EXPECT_EQ(b.GoAddress(), 0x08000000u); });

    // Clearing the list makes the second run's connect lines start at index 0 again.
    host.resultList.clear();
    host.controls.LanguageIndex = 1;
    Run(missions::StmGo);  // reopening the port resets the chip into its boot loader
    ExpectConnectLines(1, "115200", false);
    EXPECT_EQ(LinesAfterConnect(false), (std::vector<std::string>{"Go from 0x08000000 Ok!!!", kCompleteEnglish}));
}

TEST_F(StmSimulatorTest, AFailedGoEndsWithNoLine)
{
    // With Go refused, nothing follows the connect lines, not even a failure line, and the chip
    // records no start address.
    Chip([](stm32sim::Bootloader& b) { b.NackCommand(stm32sim::kCmdGo, 1, 1); });
    Run(missions::StmGo);
    ExpectConnectLines(0, "115200", false);
    EXPECT_TRUE(LinesAfterConnect(false).empty());
    Chip([](stm32sim::Bootloader& b) { EXPECT_FALSE(b.GoAddress().has_value()); });
}

TEST_F(StmSimulatorTest, AnUnknownMissionRunsNothingButClosesThePortAndSendsBothNotices)
{
    // The window registers with the class and a title starting with the port name and " : ", which
    // is what lets the hand-off notices reach it.
    FakeTerminal terminal(folder.Path(), "TVadokComForm", portName + " : 115200,8,E,1");
    host.controls.MenuUseVadokComm = true;
    // The engine holds the port open before the unknown mission arrives, so the port can only be
    // free afterwards if the mission closes it.
    ASSERT_EQ(engine->Link().OpenPort(115200), 0);
    // The engine runs no mission of this name, and nothing is shown to the user.
    Run("STM_读器件");
    EXPECT_TRUE(host.shown.empty());
    const auto messages = terminal.Messages();
    ASSERT_EQ(messages.size(), 2u);
    // Exactly two notices arrive, with data words 0 and then 1.
    EXPECT_EQ(messages[0].DataWord, 0u);
    EXPECT_EQ(messages[1].DataWord, 1u);
    EXPECT_EQ(messages[1].Data, "7316");
    // The port is free again.
    auto other = std::make_unique<rscom>();
    other->PortName = portName;
    EXPECT_EQ(other->Link().OpenPort(115200), 0);
}

TEST_F(StmSimulatorTest, APortTakenByAnotherProgramGivesThePortOpenLine)
{
    // A second engine keeps the port open, so the mission gets only the generic open failure and
    // the line naming the busy device. No connect lines follow.
    auto holder = std::make_unique<rscom>();
    holder->PortName = portName;
    ASSERT_EQ(holder->Link().OpenPort(115200), 0);
    Run(missions::StmReadInfo);
    EXPECT_EQ(host.resultList, (std::vector<std::string>{"无法打开串口" + portName + ". No This comport Or In using!",
                                                         "/dev/" + portName + " 正被其他程序使用。"}));
}

}  // namespace
}  // namespace brimvo::test
