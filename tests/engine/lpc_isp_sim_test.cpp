// Missions 2, 3 and 4 through the engine thread and the real termios port
// layer against the simulated LPC2000 boot ROM on a pseudo-terminal, for a
// part of each sector layout; images come from Intel HEX files made by
// srec_cat and read by the program's own reader.

#include "EngineFakes.h"
#include "ImageReaders.h"
#include "LpcRamTestImage.h"
#include "rscom.h"

#include "TestFiles.h"

#include "IspTarget.h"
#include "IspPtyServer.h"

#include "Lpc2000Model.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <unistd.h>

namespace brimvo::test {
namespace {

using namespace testsupport;

const std::string kComplete = "Brimvo:Mission Complete,Anything Ok!!!";

class LpcSimulatorTest : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override
    {
        if (access("/usr/bin/srec_cat", X_OK) != 0)
            GTEST_SKIP() << "srec_cat is not installed";
        server = std::make_unique<lpc2000sim::IspPtyServer>(lpc2000sim::IspTarget(*lpc2000sim::FindPart(GetParam())));
        server->Start();
        host.controls.LanguageIndex = 1;
        engine->SetHost(&host);
        engine->PortName = server->SlavePath().substr(5);  // after "/dev/"
        engine->LpcBaud = 115200;
        engine->LpcCrystalKHz = 14746;
        engine->TerminalFolder = folder.Path().string();
        engine->StartThread();
    }

    void Run(std::string_view mission)
    {
        host.resultList.clear();
        ASSERT_TRUE(engine->StartMission(mission));
        ASSERT_TRUE(engine->WaitUntilIdle(std::chrono::seconds(120)));
        EXPECT_EQ(engine->PortHandle, -1);
    }

    // Random bytes at start, through an Intel HEX file, into the image.
    Bytes Load(std::uint32_t start, std::size_t count)
    {
        const Bytes data = RandomBytes(count, start ^ static_cast<std::uint32_t>(count));
        WriteFile(folder.File("image.bin"), data);
        const ShellResult made = Shell("srec_cat " + folder.File("image.bin") + " -binary -offset "
                                       + std::to_string(start) + " -o " + folder.File("image.hex") + " -intel");
        EXPECT_EQ(made.status, 0) << made.output;
        engine->FirmwareImage.fill(0xFF);
        std::uint32_t first = 0, last = 0;
        EXPECT_GT(ReadIntelHexFile(folder.File("image.hex"), engine->FirmwareImage.data(),
                                   rscom::FirmwareImageSize, first, last), 0);
        engine->ImageBase = 0;
        engine->ImageStart = first;
        engine->ImageEnd = last;
        return data;
    }

    template <typename F>
    decltype(auto) Chip(F&& f)
    {
        return server->WithTarget(std::forward<F>(f));
    }

    TempFolder folder;
    std::unique_ptr<lpc2000sim::IspPtyServer> server;
    RecordingHost host;
    std::unique_ptr<rscom> engine = std::make_unique<rscom>();
};

TEST_P(LpcSimulatorTest, EraseThenDownloadTheWholeUserFlash)
{
    const std::uint32_t flashBytes = Chip([](lpc2000sim::IspTarget& t) { return t.ChipPart().FlashBytes(); });
    Chip([&](lpc2000sim::IspTarget& t) { t.Poke(flashBytes - 16, Bytes(16, 0x00)); });
    Run(missions::LpcErase);
    EXPECT_EQ(host.resultList.back(), kComplete) << ::testing::PrintToString(host.resultList);
    EXPECT_EQ(Chip([&](lpc2000sim::IspTarget& t) { return t.Peek(flashBytes - 16, 16); }), Bytes(16, 0xFF));

    // Up to the last byte of the last user sector, from an address inside
    // the first block.
    const Bytes data = Load(0x123, flashBytes - 0x123);
    Run(missions::LpcDownload);
    EXPECT_EQ(host.resultList.back(), kComplete) << ::testing::PrintToString(host.resultList);
    EXPECT_EQ(host.serialIncrements, 1);
    const Bytes flash = Chip([&](lpc2000sim::IspTarget& t) { return t.Peek(0x123, flashBytes - 0x123); });
    EXPECT_TRUE(flash == data);
    EXPECT_EQ(engine->LpcBaud, 115200);
    EXPECT_EQ(Chip([](lpc2000sim::IspTarget& t) { return t.Crystal(); }), "14746");
}

TEST_P(LpcSimulatorTest, ImageOneSectorTooLargeIsRefused)
{
    const std::uint32_t flashBytes = Chip([](lpc2000sim::IspTarget& t) { return t.ChipPart().FlashBytes(); });
    Load(0, flashBytes + 1);
    Run(missions::LpcDownload);
    ASSERT_GE(host.resultList.size(), 2u);
    EXPECT_TRUE(host.resultList[host.resultList.size() - 2].starts_with("Sector overflow "));
    EXPECT_EQ(host.resultList.back(), "DownLoad Error!!!Operation Failed");
    EXPECT_EQ(host.serialIncrements, 0);
}

TEST_P(LpcSimulatorTest, RamTestRunsTheProgramFromItsEntry)
{
    // The started program runs on an ARM7 model of the part.
    Chip([](lpc2000sim::IspTarget& t) { t.SetProgramRunner(chipmodel::ModelProgramRunner()); });
    Run(missions::LpcTestRamIsp);
    ASSERT_GE(host.resultList.size(), 2u);
    EXPECT_EQ(host.resultList[host.resultList.size() - 2], "Go Ok:G 1073743104 A\r\n0\r\n");
    EXPECT_EQ(host.resultList.back(), "RAM OK");
    // The first word carries the end of the part's RAM.
    EXPECT_EQ(Chip([](lpc2000sim::IspTarget& t) { return t.Peek(0x40000404, 452); }),
              Bytes(LpcRamTestImage.begin() + 4, LpcRamTestImage.end()));
    EXPECT_EQ(Chip([](lpc2000sim::IspTarget& t) { return t.GoAddress(); }), 0x40000500u);
}

// One part of each sector layout.
INSTANTIATE_TEST_SUITE_P(Layouts, LpcSimulatorTest,
                         ::testing::Values("LPC2103", "LPC2119", "LPC2129", "LPC2138", "LPC2368"));

}  // namespace
}  // namespace brimvo::test
