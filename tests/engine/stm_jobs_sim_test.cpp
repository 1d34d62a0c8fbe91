// The STM32 jobs end to end: image files made by srec_cat, loaded by the
// image readers, programmed through the real termios port layer into the
// simulated boot loader on a pseudo-terminal, and checked with stm32flash,
// which reads the chip on its own.

#include "EngineFakes.h"
#include "ImageReaders.h"
#include "rscom.h"

#include "TestFiles.h"

#include "Bootloader.h"
#include "PtyServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <iterator>
#include <memory>
#include <regex>
#include <unistd.h>

namespace brimvo::test {
namespace {

namespace fs = std::filesystem;
using stm32sim::kFlashBase;
using stm32sim::kSramBase;
using namespace testsupport;

// Runs the STM32 jobs end to end. srec_cat makes the image files and the image readers load them
// into FirmwareImage. The engine thread then runs a mission through a pseudo-terminal whose other
// end is the simulated boot loader. The result is checked with stm32flash or by looking into the
// simulator's memory directly. Each test prepares the chip through Chip, loads a file with
// LoadFile, then calls Run, which starts the thread and the mission and waits until the engine is
// idle. AfterConnect drops the connect lines so the checks start at the job's own lines.
const std::string kCompleteChinese = "Brimvo向您报告，命令执行完毕，一切正常";
const std::string kCompleteEnglish = "Brimvo:Mission Complete,Anything Ok!!!";

// regex_match must match the whole line, not just part of it.
bool Matches(const std::string& line, const std::string& pattern)
{
    return std::regex_match(line, std::regex(pattern));
}

class StmJobsSimulatorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // scripts/bootstrap installs both: a missing one is a broken set-up.
        for (const char* tool : {"/usr/bin/stm32flash", "/usr/bin/srec_cat"})
            ASSERT_EQ(access(tool, X_OK), 0) << tool << " is not installed (scripts/bootstrap installs it)";
        server.Start();
        portName = server.SlavePath().substr(5);  // after "/dev/"
        engine->SetHost(&host);
        engine->PortName = portName;
        engine->Baud = 115200;
        engine->TerminalFolder = folder.Path();
        // Filled with 0xFF before loading so any gaps left by the file hold the erased value,
        // matching the reference built with -fill 0xFF.
        engine->FirmwareImage.fill(0xFF);
    }

    // Makes a file with srec_cat and loads it as the window would.
    void LoadFile(const std::string& inputs, const std::string& name, const std::string& format, ImageReader reader,
                  std::uint32_t base)
    {
        const ShellResult made = Shell("srec_cat " + inputs + " -o " + folder.File(name) + " " + format);
        ASSERT_EQ(made.status, 0) << made.output;
        std::uint32_t first = base;
        std::uint32_t last = 0;
        // The reader fills FirmwareImage and reports the first and last addresses it loaded.
        ASSERT_GE(reader(folder.File(name), engine->FirmwareImage.data(), 0x80000, first, last), 0);
        engine->ImageBase = base;
        engine->ImageStart = first;
        engine->ImageEnd = last;
        // The length counts both ends, so last - first + 1.
        engine->ImageLength = static_cast<std::int32_t>(last - first + 1);
    }

    void Run(std::string_view mission)
    {
        engine->StartThread();
        ASSERT_TRUE(engine->StartMission(mission));
        // This waits in real time. A PortHandle of -1 afterwards shows the mission closed its
        // port.
        ASSERT_TRUE(engine->WaitUntilIdle(std::chrono::seconds(120)));
        EXPECT_EQ(engine->PortHandle, -1);
    }

    ShellResult Stm32flash(const std::string& arguments)
    {
        // timeout 60 bounds each stm32flash run.
        return Shell("timeout 60 /usr/bin/stm32flash -m 8n1 -b 115200 " + arguments + " " + server.SlavePath());
    }

    // The result lines after the connect of a readable chip.
    std::vector<std::string> AfterConnect() const
    {
        const auto& lines = host.resultList;
        // Searching from the end cuts at the last connect, the one after an unprotect. If there is
        // no option-byte line, all lines are returned.
        for (std::size_t i = lines.size(); i-- > 0;)
            if (lines[i].starts_with("读出的选项字节") || lines[i].starts_with("OptionBytes readout"))
                return {lines.begin() + static_cast<long>(i) + 1, lines.end()};
        return lines;
    }

    template <typename F>
    decltype(auto) Chip(F&& f)
    {
        // WithBootloader hands f the simulator's boot loader.
        return server.WithBootloader(std::forward<F>(f));
    }

    TempFolder folder;
    stm32sim::PtyServer server;
    std::string portName;
    RecordingHost host;
    std::unique_ptr<rscom> engine = std::make_unique<rscom>();
};

// Two pieces with an empty stretch between them, the second starting off
// the 64-byte grid; stm32flash's read of the whole chip must equal the
// binary srec_cat makes of the same file.
TEST_F(StmJobsSimulatorTest, IntelHexFileIsProgrammedAndVerified)
{
    WriteFile(folder.File("a.bin"), RandomBytes(5000, 1));
    WriteFile(folder.File("b.bin"), RandomBytes(3000, 2));
    // Zeros placed in the gap at 0x08002000 must read back as 0xFF, showing the erase covered the
    // empty stretch.
    Chip([](stm32sim::Bootloader& b) { b.Memory().Poke(kFlashBase + 0x2000, Bytes(256, 0x00)); });
    LoadFile(folder.File("a.bin") + " -binary -offset 0x08000000 " + folder.File("b.bin")
                 + " -binary -offset 0x08003010",
             "image.hex", "-intel", ReadIntelHexFile, kFlashBase);
    // The image ends at 0x08003010 + 2999 = 0x08003BC7.
    ASSERT_EQ(engine->ImageEnd, 0x08003010u + 3000 - 1);
    host.controls.cbVerify = true;

    Run(missions::StmProgram);

    const std::vector<std::string> lines = AfterConnect();
    ASSERT_EQ(lines.size(), 4u) << ::testing::PrintToString(host.resultList);
    EXPECT_EQ(lines[0], "全片擦除成功");
    EXPECT_TRUE(Matches(lines[1], "第[0-9]+毫秒，已准备好")) << lines[1];
    EXPECT_TRUE(Matches(lines[2], "共写入15KB,进度100%,耗时[0-9]+毫秒")) << lines[2];
    EXPECT_EQ(lines[3], kCompleteChinese);
    // A successful flash job increments the serial once and adds one program-log entry.
    EXPECT_EQ(host.serialIncrements, 1);
    ASSERT_EQ(host.programLog.size(), 1u);

    const ShellResult read = Stm32flash("-r " + folder.File("out.bin"));
    ASSERT_EQ(read.status, 0) << read.output;
    const ShellResult reference = Shell("srec_cat " + folder.File("image.hex")
                                        + " -intel -offset -0x08000000 -fill 0xFF 0 0x20000 -o "
                                        + folder.File("ref.bin") + " -binary");
    ASSERT_EQ(reference.status, 0) << reference.output;
    const Bytes out = ReadFile(folder.File("out.bin"));
    ASSERT_EQ(out.size(), 0x20000u);
    EXPECT_TRUE(out == ReadFile(folder.File("ref.bin")));
}

TEST_F(StmJobsSimulatorTest, FlashIsReadIntoAFileAsStm32flashReadsIt)
{
    const Bytes flash = RandomBytes(128 * 1024, 3);
    Chip([&](stm32sim::Bootloader& b) { b.Memory().Poke(kFlashBase, flash); });
    engine->ReadFlashFileName = folder.File("flash.bin");
    host.controls.LanguageIndex = 1;

    Run(missions::StmReadFlash);

    EXPECT_EQ(AfterConnect().back(), kCompleteEnglish);
    EXPECT_EQ(*(AfterConnect().end() - 2), "Success to Read Flash!!!");
    EXPECT_TRUE(ReadFile(folder.File("flash.bin")) == flash);
    const ShellResult read = Stm32flash("-r " + folder.File("out.bin"));
    ASSERT_EQ(read.status, 0) << read.output;
    EXPECT_TRUE(ReadFile(folder.File("out.bin")) == ReadFile(folder.File("flash.bin")));
    // Only flash.bin and out.bin are in the folder, so the mission leaves no other file.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.Path()), fs::directory_iterator()), 2);
}

// An S-record file for SRAM at 0x20000200, with an empty stretch that must
// replace what the SRAM held.
TEST_F(StmJobsSimulatorTest, SramImageIsWrittenAndStarted)
{
    Bytes image = RandomBytes(3000, 4);
    // These 0xFF bytes must overwrite the zeros placed in SRAM, not be skipped as empty.
    std::fill(image.begin() + 512, image.begin() + 1024, 0xFF);
    WriteFile(folder.File("ram.bin"), image);
    Chip([](stm32sim::Bootloader& b) { b.Memory().Poke(0x20000200, Bytes(4096, 0x00)); });
    LoadFile(folder.File("ram.bin") + " -binary -offset 0x20000200", "ram.s19", "-motorola", ReadSRecordFile,
             kSramBase);
    host.controls.LanguageIndex = 1;

    Run(missions::StmProgram);

    const std::vector<std::string> lines = AfterConnect();
    ASSERT_EQ(lines.size(), 4u) << ::testing::PrintToString(host.resultList);
    EXPECT_TRUE(Matches(lines[0], "Write 3KB Ok,100%,@[0-9]+ms")) << lines[0];
    EXPECT_EQ(lines[1], "Note:Program Load to SRAM will execute from 0x20000200");
    EXPECT_EQ(lines[2], "Go from 20000200 Ok");
    EXPECT_EQ(lines[3], kCompleteEnglish);
    Chip([&](stm32sim::Bootloader& b) {
        EXPECT_TRUE(b.Memory().Peek(0x20000200, image.size()) == image);
        // 3072 is twelve 256-byte blocks, the first offset past the block holding the image's last
        // byte. The zeros from there on stay untouched.
        EXPECT_EQ(b.Memory().Peek(0x20000200 + 3072, 1024), Bytes(1024, 0x00));  // past the last block
        EXPECT_EQ(b.GoAddress(), 0x20000200u);
    });
    // A job aimed at SRAM adds no program-log entry.
    EXPECT_TRUE(host.programLog.empty());
}

TEST_F(StmJobsSimulatorTest, AReadProtectedChipIsUnprotectedConnectedAgainAndProgrammed)
{
    host.controls.LanguageIndex = 1;
    host.controls.cbVerify = true;
    WriteFile(folder.File("app.bin"), RandomBytes(2500, 5));
    LoadFile(folder.File("app.bin") + " -binary -offset 0x08000000", "app.hex", "-intel", ReadIntelHexFile,
             kFlashBase);
    Chip([](stm32sim::Bootloader& b) {
        b.Memory().Poke(kFlashBase + 0x4000, Bytes(64, 0x00));
        b.Memory().SetReadProtected(true);
    });

    Run(missions::StmProgram);

    const auto& lines = host.resultList;
    // Five lines come from the first connect, ending at the protection line. Then two for the
    // erase prompt and the unprotect, eight for the second connect, and three for the job.
    ASSERT_EQ(lines.size(), 5u + 2u + 8u + 3u) << ::testing::PrintToString(lines);
    EXPECT_EQ(lines[4], "ReadOut Protected! Nothing can read out");
    EXPECT_EQ(lines[5], "Chip is ReadOut Protection,Pls FULL Erase Chip First");
    EXPECT_EQ(lines[6], "ReadOut Protection Disabled!!!Full Erased!!!");
    EXPECT_TRUE(Matches(lines[7], "Connectting\\.\\.\\.[0-9]+, Received:([0-9A-F]{2} )+")) << lines[7];
    EXPECT_TRUE(Matches(lines[8], "Connect Ok @" + portName + "@115200bps,@[0-9]+ms")) << lines[8];
    EXPECT_EQ(lines[11], "FLASH ROM size:128KB");
    EXPECT_TRUE(Matches(lines[15], "@[0-9]+ms,Ready for Program")) << lines[15];
    EXPECT_TRUE(Matches(lines[16], "Write 2KB Ok,100%,@[0-9]+ms")) << lines[16];
    EXPECT_EQ(lines[17], kCompleteEnglish);
    EXPECT_EQ(host.serialIncrements, 1);
    Chip([&](stm32sim::Bootloader& b) {
        EXPECT_FALSE(b.Memory().ReadProtected());
        EXPECT_TRUE(b.Memory().Peek(kFlashBase, 2500) == ReadFile(folder.File("app.bin")));
        // The zeros at 0x4000 are now 0xFF: the unprotect erased the whole flash, not only the
        // image.
        EXPECT_EQ(b.Memory().Peek(kFlashBase + 0x4000, 64), Bytes(64, 0xFF));
    });
}

// The chip refuses the 30th block's data: the job stops there with its
// error line and is never reported as done.
TEST_F(StmJobsSimulatorTest, ABlockRefusedInTheMiddleFailsTheJob)
{
    WriteFile(folder.File("app.bin"), RandomBytes(4096, 6));
    LoadFile(folder.File("app.bin") + " -binary -offset 0x08000000", "app.hex", "-intel", ReadIntelHexFile,
             kFlashBase);
    Chip([](stm32sim::Bootloader& b) { b.NackCommand(stm32sim::kCmdWriteMemory, 30, 2); });

    Run(missions::StmProgram);

    const std::vector<std::string> lines = AfterConnect();
    ASSERT_EQ(lines.size(), 5u) << ::testing::PrintToString(host.resultList);
    EXPECT_EQ(lines[0], "全片擦除成功");
    EXPECT_TRUE(Matches(lines[2], "已写入1KB,进度26%,耗时[0-9]+毫秒")) << lines[2];
    // -8 is WriteMemory's code for refused data, shown as the debug line.
    EXPECT_EQ(lines[3], "调试信息：-8 STM_WriteMemory");
    EXPECT_TRUE(Matches(lines[4], "写入出错在1KB,进度26%,耗时[0-9]+毫秒")) << lines[4];
    EXPECT_EQ(host.serialIncrements, 0);
    EXPECT_TRUE(host.programLog.empty());
    const Bytes image = ReadFile(folder.File("app.bin"));
    Chip([&](stm32sim::Bootloader& b) {
        // The 29 * 64 bytes before the refusal match the file, and the next 64 bytes are still
        // erased.
        EXPECT_TRUE(b.Memory().Peek(kFlashBase, 29 * 64) == Bytes(image.begin(), image.begin() + 29 * 64));
        EXPECT_EQ(b.Memory().Peek(kFlashBase + 29 * 64, 64), Bytes(64, 0xFF));
    });
}

}  // namespace
}  // namespace brimvo::test
