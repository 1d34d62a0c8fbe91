// The loader link end to end: the engine on the real termios port layer,
// the simulated chip on a pseudo-terminal running the very loader code the
// firmware images are built from. stm32flash reads the chip back on its own.

#include "EngineFakes.h"
#include "LoaderImages.h"
#include "EngineText.h"
#include "LoaderLink.h"
#include "rscom.h"

#include "TestFiles.h"

#include "Bootloader.h"
#include "PtyServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <regex>
#include <thread>
#include <unistd.h>

namespace brimvo::test {
namespace {

using stm32sim::kFlashBase;
using namespace testsupport;
using namespace std::chrono_literals;

const std::string kComplete = "Brimvo向您报告，命令执行完毕，一切正常";

bool Has(const std::vector<std::string>& lines, const std::string& pattern)
{
    const std::regex re(pattern);
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return std::regex_match(l, re); });
}

class LoaderLinkSimTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        server.Start();
        engine->SetHost(&host);
        engine->PortName = server.SlavePath().substr(5);
        engine->Baud = 115200;
        engine->TerminalFolder = folder.Path();
        engine->FirmwareImage.fill(0xFF);
        engine->STM32OptionBytes = {0xA5, 0x5A, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00,
                                    0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00};
        engine->StartThread();
    }

    // Puts data into the image at address, widening the loaded range.
    void Load(std::uint32_t address, const Bytes& data)
    {
        std::copy(data.begin(), data.end(), engine->FirmwareImage.begin() + (address - kFlashBase));
        const std::uint32_t end = address + static_cast<std::uint32_t>(data.size()) - 1;
        if (engine->ImageBase != kFlashBase) {
            engine->ImageBase = kFlashBase;
            engine->ImageStart = address;
            engine->ImageEnd = end;
        }
        engine->ImageStart = std::min(engine->ImageStart, address);
        engine->ImageEnd = std::max(engine->ImageEnd, end);
        engine->ImageLength = static_cast<std::int32_t>(engine->ImageEnd - engine->ImageStart + 1);
    }

    void Start(std::string_view mission)
    {
        host.resultList.clear();
        ASSERT_TRUE(engine->StartMission(mission));
    }

    void Run(std::string_view mission)
    {
        Start(mission);
        ASSERT_TRUE(engine->WaitUntilIdle(120s));
    }

    Bytes Flash(std::uint32_t address, std::size_t count)
    {
        return server.WithBootloader([&](stm32sim::Bootloader& b) { return b.Memory().Peek(address, count); });
    }

    Bytes Image(std::uint32_t address, std::size_t count) const
    {
        const auto at = engine->FirmwareImage.begin() + (address - kFlashBase);
        return Bytes(at, at + static_cast<long>(count));
    }

    // Waits (bounded) until a line matching pattern has been shown.
    bool WaitForLine(const std::string& pattern)
    {
        for (int i = 0; i < 600; ++i) {
            if (Has(host.shown, pattern))
                return true;
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }

    TempFolder folder;
    stm32sim::PtyServer server;
    RecordingHost host;
    std::unique_ptr<rscom> engine = std::make_unique<rscom>();
};

// Two pieces off the 128-byte grid with an empty stretch between them, at a
// job speed of 921600 bit/s (the boot loader part runs at 230400).
TEST_F(LoaderLinkSimTest, RamLoaderProgramsAndChecksTheDigest)
{
    if (access("/usr/bin/stm32flash", X_OK) != 0)
        GTEST_SKIP() << "stm32flash is not installed";
    const Bytes first = RandomBytes(5000, 1);
    const Bytes second = RandomBytes(3000, 2);
    Load(0x08000010, first);
    Load(0x08003010, second);
    host.controls.cbUseRamIsp = true;
    host.controls.cbSTMWriteOption = true;
    engine->Baud = 921600;

    Run(missions::StmProgram);

    EXPECT_EQ(host.resultList.back(), kComplete) << ::testing::PrintToString(host.resultList);
    EXPECT_EQ(engine->ImageStart, 0x08000000u);
    EXPECT_EQ(engine->ImageEnd, 0x08003BFFu);
    EXPECT_TRUE(Has(host.resultList, "连接RamIsp成功!!!"));
    EXPECT_TRUE(Has(host.resultList, "共写入15KB,进度100%,耗时[0-9]+毫秒"));
    EXPECT_TRUE(Has(host.resultList, "校验MD值比对成功!!! 08000000-08003BFF"));
    EXPECT_TRUE(Has(host.resultList, "写选项字节成功"));
    EXPECT_EQ(host.serialIncrements, 1);
    ASSERT_EQ(host.programLog.size(), 1u);
    EXPECT_TRUE(host.programLog[0].starts_with("Program Success:"));

    // stm32flash resets the chip into the boot loader and reads it itself.
    const ShellResult read = Shell("timeout 60 /usr/bin/stm32flash -m 8n1 -b 115200 -S 0x08000000:0x4000 -r "
                                   + folder.File("out.bin") + " " + server.SlavePath());
    ASSERT_EQ(read.status, 0) << read.output;
    const Bytes out = ReadFile(folder.File("out.bin"));
    ASSERT_EQ(out.size(), 0x4000u);
    EXPECT_TRUE(std::equal(out.begin(), out.end(), engine->FirmwareImage.begin()));
}

// A write-protected sector in the middle: the loader refuses that block.
TEST_F(LoaderLinkSimTest, RefusedBlockEndsTheJobWithItsLine)
{
    Load(0x08000000, RandomBytes(0x3000, 5));
    server.WithBootloader([](stm32sim::Bootloader& b) {
        b.Memory().SetWriteProtectionBits(~(1u << 2));  // sector 2: 0x08002000-0x08002FFF
    });
    host.controls.cbUseRamIsp = true;

    Run(missions::StmProgram);

    EXPECT_TRUE(Has(host.resultList, "写入出错在8KB,进度[0-9]+%,耗时[0-9]+毫秒"))
        << ::testing::PrintToString(host.resultList);
    EXPECT_FALSE(Has(host.resultList, kComplete));
    EXPECT_EQ(host.serialIncrements, 0);
    EXPECT_TRUE(host.programLog.empty());
    EXPECT_EQ(Flash(0x08000000, 0x2000), Image(0x08000000, 0x2000));
}

// Continuous programming: the engine keeps polling the programmed chip, ends
// when it is taken away and asks for the next run; a fresh chip put in is
// then programmed by that run. A chip left in place keeps it polling until
// stopped.
TEST_F(LoaderLinkSimTest, ContinuousProgrammingWaitsForTheNextChip)
{
    Load(0x08000000, RandomBytes(2048, 8));
    host.controls.cbUseRamIsp = true;
    host.controls.cbAutoProgram = true;

    Start(missions::StmProgram);
    ASSERT_TRUE(WaitForLine("此芯片已烧录完成，请移除，并放下一片"));
    EXPECT_FALSE(engine->WaitUntilIdle(1s)) << "the chip is still there";
    server.TakeChipAway(true);
    ASSERT_TRUE(engine->WaitUntilIdle(20s));
    EXPECT_EQ(engine->AutoProgramWord.exchange(0), 0x55AA6699u);
    EXPECT_EQ(Flash(0x08000000, 2048), Image(0x08000000, 2048));

    server.WithBootloader([](stm32sim::Bootloader& b) { b.Memory().EraseAllPages(); });
    server.TakeChipAway(false);
    host.shown.clear();
    Start(missions::StmProgram);
    ASSERT_TRUE(WaitForLine("此芯片已烧录完成，请移除，并放下一片"));
    EXPECT_EQ(Flash(0x08000000, 2048), Image(0x08000000, 2048));
    EXPECT_EQ(host.serialIncrements, 1) << "the second run is not over";
    engine->StopFlag = 1;
    ASSERT_TRUE(engine->WaitUntilIdle(20s));
    EXPECT_EQ(engine->AutoProgramWord.load(), 0u);
}

// Continuous programming after a failed chip: the next run resets it and
// finds the same unique ID, so nothing is erased; it waits, telling the time
// since the failure, for as long as the chip answers, and again when the
// same chip is put back. Another chip is programmed. A stop ends the wait.
TEST_F(LoaderLinkSimTest, ContinuousProgrammingWaitsOutAFailedChipByItsId)
{
    Load(0x08000000, RandomBytes(2048, 9));
    host.controls.cbUseRamIsp = true;
    host.controls.cbAutoProgram = true;
    const auto erases = [this] {
        return server.WithBootloader([](stm32sim::Bootloader& b) { return b.Memory().FullErases(); });
    };
    // A defective SRAM cell: the RAM loader dies after GO, the chip goes silent.
    server.WithBootloader(
        [](stm32sim::Bootloader& b) { b.Memory().SetStuckSramByte(stm32sim::kRamLoaderAddress + 0x80); });
    Run(missions::StmProgram);
    EXPECT_TRUE(Has(host.resultList, "写入出错在初始化:连接,耗时[0-9]+毫秒")) << ::testing::PrintToString(host.resultList);
    EXPECT_EQ(engine->AutoProgramWord.exchange(0), 0x55AA6699u);
    EXPECT_EQ(erases(), 1);

    for (int round = 0; round < 2; ++round) {
        Start(missions::StmProgram);
        ASSERT_TRUE(WaitForLine("此芯片烧录失败，请移除，并放下一片"));
        ASSERT_TRUE(WaitForLine("已等待([2-9]|[1-9][0-9]+)秒")) << ::testing::PrintToString(host.shown);
        EXPECT_TRUE(engine->IsBusy()) << "the chip is still there";
        server.TakeChipAway(true);
        ASSERT_TRUE(engine->WaitUntilIdle(20s));
        EXPECT_TRUE(engine->Outcome.FailedChipWaited);
        EXPECT_EQ(engine->AutoProgramWord.exchange(0), 0x55AA6699u);
        EXPECT_EQ(erases(), 1) << "round " << round;
        // The same chip is put back.
        server.TakeChipAway(false);
        host.shown.clear();
    }

    Start(missions::StmProgram);
    ASSERT_TRUE(WaitForLine("此芯片烧录失败，请移除，并放下一片"));
    engine->StopFlag = 1;
    ASSERT_TRUE(engine->WaitUntilIdle(20s));
    EXPECT_TRUE(engine->Outcome.Stopped);
    EXPECT_EQ(engine->AutoProgramWord.load(), 0u);
    EXPECT_EQ(host.resultList.back(), "已停止");
    EXPECT_EQ(erases(), 1);

    // Another chip: programmed.
    server.WithBootloader([](stm32sim::Bootloader& b) { b = stm32sim::Bootloader(); });
    server.Reset();
    Start(missions::StmProgram);
    ASSERT_TRUE(WaitForLine("此芯片已烧录完成，请移除，并放下一片"));
    EXPECT_EQ(Flash(0x08000000, 2048), Image(0x08000000, 2048));
    engine->StopFlag = 1;
    ASSERT_TRUE(engine->WaitUntilIdle(20s));
}

// The serialisation library changes the image for one chip only: each run
// through the RAM loader hands it the image as it was loaded.
TEST_F(LoaderLinkSimTest, TheSerialisationLibraryStartsFromTheLoadedImageForEveryChip)
{
    const Bytes data = RandomBytes(1024, 21);
    Load(0x08000000, data);
    host.controls.cbUseRamIsp = true;
    host.controls.cbEnableSerialization = true;
    host.controls.edBrimvoDllFileName = ANTICOPY_SAMPLE;
    Bytes expected = data;
    const Bytes id = Flash(0x1FFFF7E8, 12);
    for (std::size_t i = 0; i < 16; ++i)
        expected[i] ^= static_cast<std::uint8_t>(i < 12 ? id[i] : 0xFF);
    for (int chip = 0; chip < 2; ++chip) {
        Run(missions::StmProgram);
        EXPECT_EQ(Flash(0x08000000, 1024), expected) << "chip " << chip;
        EXPECT_EQ(Image(0x08000000, 1024), data) << "chip " << chip;
    }
}

// Burn the IAP loader with the application, then boot the chip from flash
// and download a new application through the loader: with the password it
// was burnt with, and with another one.
TEST_F(LoaderLinkSimTest, BurnIapThenDownloadOnlyWithItsPassword)
{
    Load(0x08000000, RandomBytes(0x1800, 11));
    host.controls.edUserPassword2EnWrite = "zz.tarnvolk.qe";

    Run(missions::StmBurnIap);

    ASSERT_EQ(host.resultList.back(), kComplete) << ::testing::PrintToString(host.resultList);
    const auto loader = IapLoaderImage();
    const Bytes burnt = Flash(kFlashBase, 0x1800);
    EXPECT_TRUE(std::equal(loader.begin(), loader.begin() + 32, burnt.begin()));
    EXPECT_TRUE(std::equal(loader.begin() + 160, loader.end(), burnt.begin() + 160));
    EXPECT_EQ(burnt[32], 128) << "flash KiB";
    EXPECT_EQ(burnt[39], 0x55);
    EXPECT_EQ(Bytes(burnt.begin() + 40, burnt.begin() + 52), Flash(0x1FFFF7E8, 12)) << "unique ID";
    ASSERT_EQ(host.ed1Texts.size(), 1u);
    EXPECT_EQ(host.ed1Texts[0], HexBytesText(burnt.data() + 96, 32));

    server.SetBootFromFlash(true);
    server.Reset();
    engine->FirmwareImage.fill(0xFF);
    engine->ImageBase = 0;
    const Bytes application = RandomBytes(0x2000, 12);
    Load(0x08001000, application);

    host.controls.medUserPassword2EnWrite = "wrong password";
    Run(missions::IapDownload);
    EXPECT_TRUE(Has(host.resultList, "!!!!!!\r\n密码比对失败!!!\r\n")) << ::testing::PrintToString(host.resultList);
    EXPECT_FALSE(Has(host.resultList, kComplete));
    EXPECT_EQ(Flash(0x08001000, 0x800), Bytes(burnt.begin() + 0x1000, burnt.end()));

    host.controls.medUserPassword2EnWrite = "zz.tarnvolk.qe";
    Run(missions::IapDownload);
    EXPECT_TRUE(Has(host.resultList, "已使能芯片写!!!")) << ::testing::PrintToString(host.resultList);
    EXPECT_TRUE(Has(host.resultList, "校验和比对正确!!! 08001000-08002FFF"));
    EXPECT_TRUE(Has(host.resultList, "写保护已设置!!!"));
    EXPECT_EQ(host.resultList.back(), kComplete);
    EXPECT_EQ(Flash(0x08001000, application.size()), application);
    EXPECT_TRUE(std::equal(loader.begin() + 160, loader.end(), Flash(kFlashBase, loader.size()).begin() + 160))
        << "the loader's own region is never written";
    EXPECT_EQ(host.serialIncrements, 0);
}

}  // namespace
}  // namespace brimvo::test
