// The STM32 programming and read-back jobs (missions "STM_开始编程" and
// "STM_开始读FLASH") against the simulated boot loader in-process, with a
// fake clock so that every line can be checked whole, in both languages.

#include "BootloaderPort.h"
#include "EngineFakes.h"
#include "LoaderImages.h"
#include "rscom.h"

#include "TestFiles.h"

#include "Bootloader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <functional>
#include <memory>

#include <sys/resource.h>

namespace brimvo::test {
namespace {

namespace fs = std::filesystem;
using stm32sim::kFlashBase;
using stm32sim::kSramBase;
using namespace testsupport;

// SRAM jobs write from this address, not from kSramBase. An image loaded at kSramBase is written
// from its offset 0x200 onward, and the Go step is expected to land here.
constexpr std::uint32_t kSramProgramStart = 0x20000200;

// Gives HexList's output with every space removed, so the unique ID in LogLine reads as one
// unbroken run of hex digits.
std::string HexText(const Bytes& bytes)
{
    std::string text = HexList(bytes);
    std::erase(text, ' ');
    return text;
}

// Matches the last line a connect shows, in either language. That line is either the option-byte
// readout or the notice that read protection hides everything else.
bool EndsConnect(const std::string& line)
{
    return line.starts_with("读出的选项字节") || line.starts_with("OptionBytes readout")
           || line == "芯片已设置读保护，无法读取更多信息" || line == "ReadOut Protected! Nothing can read out";
}

// The lines after the last connect.
std::vector<std::string> AfterConnect(const std::vector<std::string>& lines)
{
    // Searching from the back finds the newest connect, so a test that runs several jobs on one
    // host sees only the latest job's lines. last.base() points one past the matched line, so the
    // connect's own closing line is left out. If no connect line exists, the whole list is
    // returned unchanged.
    auto last = std::find_if(lines.rbegin(), lines.rend(), EndsConnect);
    if (last == lines.rend())
        return lines;
    return {last.base(), lines.end()};
}

// Joins one simulated chip, a fake clock, the port between them, a recording host and the engine
// under test. A test sets host controls and chip faults, calls Load, then Run. It then compares
// the host's recorded lines with text built by the helpers below, which follow the language chosen
// for that run.
class StmJobTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        engine->SetHost(&host);
        engine->PortName = "ttyUSB0";
        engine->Baud = 115200;
        // Filling with 0xFF makes every byte outside a loaded image look like an empty block to
        // the job.
        engine->FirmwareImage.fill(0xFF);
        engine->FilePath = "/home/op/fw/app.hex";
        // The chip's 12 unique-ID bytes, taken before any job runs. LogLine and the serialisation
        // test build their expectations from them.
        uid = chip.Memory().Peek(stm32sim::kUniqueIdAddress, 12);
    }

    // base is the address that FirmwareImage[0] stands for, and start is where the image begins.
    // ImageEnd is inclusive: one byte at 0x20000800 gives start and end both 0x20000800. The copy
    // goes to offset start - base, so start must not lie below base.
    void Load(std::uint32_t base, std::uint32_t start, const Bytes& bytes)
    {
        engine->ImageBase = base;
        engine->ImageStart = start;
        engine->ImageEnd = start + static_cast<std::uint32_t>(bytes.size()) - 1;
        engine->ImageLength = static_cast<std::int32_t>(bytes.size());
        std::copy(bytes.begin(), bytes.end(), engine->FirmwareImage.begin() + (start - base));
    }

    // An ASSERT inside a helper only leaves the helper, so if StartMission refuses, the caller's
    // own checks still run and fail. RunPendingMission runs the whole job before returning. A
    // PortHandle of -1 afterwards shows that no job path, failing ones included, keeps the port.
    void Run(std::string_view mission)
    {
        ASSERT_TRUE(engine->StartMission(mission));
        engine->RunPendingMission();
        EXPECT_EQ(engine->PortHandle, -1);
    }

    // Every figure of a job's lines: the clock stands still after the connect.
    std::string Ms() const { return std::to_string(clock.now - engine->MissionStartTick); }
    // A line by the language of the run.
    std::string L(const std::string& chinese, const std::string& english) const
    {
        // LanguageIndex 0 picks the Chinese text; any other value picks the English.
        return host.controls.LanguageIndex == 0 ? chinese : english;
    }
    std::string Complete() const
    {
        return L("Brimvo向您报告，命令执行完毕，一切正常", "Brimvo:Mission Complete,Anything Ok!!!");
    }
    std::string Erased() const { return L("全片擦除成功", "FULL chip erase Ok!!!"); }
    // Every figure built with Ms() is the same number within one run, because the fake clock does
    // not move after the connect. Each expected line can therefore be built before or after Run
    // and still match.
    std::string Ready() const { return L("第" + Ms() + "毫秒，已准备好", "@" + Ms() + "ms,Ready for Program"); }
    std::string Start(int kb) const
    {
        const std::string k = std::to_string(kb);
        // The KB figure is not simply length / 1024. A 1024-byte image expects Start(0), while
        // 4352 bytes expect Start(4). In both cases it is the whole KB in the offset of the last
        // byte: 1023 and 4351.
        return L("开始编程芯片，共需写入" + k + "KB,耗时" + Ms() + "毫秒", k + "KB need Program,@" + Ms() + "ms");
    }
    std::string Written(int kb, int percent) const
    {
        const std::string k = std::to_string(kb);
        const std::string p = std::to_string(percent);
        // Progress line. In the first test, 17 blocks of 64 bytes are 1088 bytes, one whole KB,
        // and 17 of 68 blocks is 25 percent, giving Written(1, 25).
        return L("已写入" + k + "KB,进度" + p + "%,耗时" + Ms() + "毫秒", k + "KB Writed," + p + "%,@" + Ms() + "ms");
    }
    std::string Done(int kb) const
    {
        const std::string k = std::to_string(kb);
        return L("共写入" + k + "KB,进度100%,耗时" + Ms() + "毫秒", "Write " + k + "KB Ok,100%,@" + Ms() + "ms");
    }
    std::string Failed(int kb, int percent) const
    {
        const std::string k = std::to_string(kb);
        const std::string p = std::to_string(percent);
        // In the failure cases below, the figures repeat the last progress line: P1,25 is followed
        // by F1,25. Before any progress line they are 0 and 0.
        return L("写入出错在" + k + "KB,进度" + p + "%,耗时" + Ms() + "毫秒",
                 "Error rised @" + k + "KB,@" + p + "%,@" + Ms() + "ms");
    }
    // The one success line expected in programLog: the unique ID as hex without spaces, then the
    // FilePath set in SetUp.
    std::string LogLine() const { return "Program Success:" + HexText(uid) + " /home/op/fw/app.hex"; }

    // Peek reads any address, so the SRAM tests use this helper for SRAM too.
    Bytes Flash(std::uint32_t address, std::size_t count) { return chip.Memory().Peek(address, count); }
    // Addresses of the blocks written or read back during the job (the
    // connect reads two blocks of its own first).
    std::vector<std::uint32_t> WriteAddresses() const { return port.CommandAddresses(0x31); }
    // The first two reads belong to the connect. The min keeps the erase in range when a job read
    // fewer than two blocks.
    std::vector<std::uint32_t> VerifyAddresses() const
    {
        std::vector<std::uint32_t> reads = port.CommandAddresses(0x11);
        reads.erase(reads.begin(), reads.begin() + std::min<long>(2, static_cast<long>(reads.size())));
        return reads;
    }

    // Members initialise in declaration order. port is built from chip and clock, and engine from
    // port and clock, so these members must stay declared before them.
    stm32sim::Bootloader chip;
    FakeClock clock;
    BootloaderPort port{chip, clock};
    RecordingHost host;
    std::unique_ptr<rscom> engine = std::make_unique<rscom>(port, clock);
    Bytes uid;
};

// The parameter is the LanguageIndex, 0 or 1, so each test in this suite runs once per language.
class StmProgramLanguageTest : public StmJobTest, public ::testing::WithParamInterface<int> {};

// 68 blocks of 64 bytes, one of them empty: progress after every 17 blocks,
// the empty block not sent, every other block written and read back.
TEST_P(StmProgramLanguageTest, FlashImageWithVerification)
{
    host.controls.LanguageIndex = GetParam();
    host.controls.cbVerify = true;
    Bytes image = RandomBytes(68 * 64, 1);
    // Block 20 (bytes 1280 to 1343) becomes all 0xFF, so the job counts it as empty and skips it.
    std::fill_n(image.begin() + 20 * 64, 64, 0xFF);
    Load(kFlashBase, kFlashBase, image);
    chip.Memory().Poke(kFlashBase + 20 * 64, Bytes(64, 0x00));  // the erase must clear it

    Run(missions::StmProgram);

    // Progress comes every 17 blocks. At 17, 34, 51 and 68 blocks that is 1088, 2176, 3264 and
    // 4352 bytes: 1, 2, 3 and 4 whole KB at 25, 50, 75 and 100 percent.
    EXPECT_EQ(AfterConnect(host.shown),
              (std::vector<std::string>{Erased(), Ready(), Start(4), Written(1, 25), Written(2, 50), Written(3, 75),
                                        Written(4, 100), Done(4), Complete()}));
    // The result list keeps the erase, ready, done and completion lines but none of the progress
    // lines that `shown` has.
    EXPECT_EQ(AfterConnect(host.resultList), (std::vector<std::string>{Erased(), Ready(), Done(4), Complete()}));
    // The four progress steps, then one more 100 that comes with the Done line.
    EXPECT_EQ(host.progress, (std::vector<std::int32_t>{25, 50, 75, 100, 100}));
    EXPECT_EQ(host.programLog, std::vector<std::string>{LogLine()});
    EXPECT_EQ(host.serialIncrements, 1);
    EXPECT_EQ(Flash(kFlashBase, image.size()), image);

    std::vector<std::uint32_t> expected;
    for (std::uint32_t block = 0; block < 68; ++block)
        if (block != 20)
            expected.push_back(kFlashBase + block * 64);
    // Block 20 is left out of both lists, so verification reads back exactly the blocks that were
    // written, in the same order.
    EXPECT_EQ(WriteAddresses(), expected);
    EXPECT_EQ(VerifyAddresses(), expected);
}

// SRAM is not erased: every 256-byte block from 0x20000200 is written, the
// empty one too, and the program is started there.
TEST_P(StmProgramLanguageTest, SramImageIsWrittenWholeAndStarted)
{
    host.controls.LanguageIndex = GetParam();
    host.controls.cbUseRamIsp = true;  // only for flash images
    host.controls.cbVerify = true;
    Bytes image = RandomBytes(0x2000, 2);
    std::fill_n(image.begin() + 0x400, 256, 0xFF);
    Load(kSramBase, kSramBase, image);
    // Zeroing the program area first means the comparison below can only pass if the job wrote it,
    // including the all-0xFF block at offset 0x400.
    chip.Memory().Poke(kSramProgramStart, Bytes(0x2000 - 0x200, 0x00));
    // A copy of the flash taken before the job, to prove that an SRAM job leaves flash untouched.
    const Bytes flashBefore = chip.Memory().Flash();

    Run(missions::StmProgram);

    EXPECT_EQ(AfterConnect(host.shown),
              (std::vector<std::string>{Start(7), Written(1, 21), Written(3, 37), Written(4, 53), Written(5, 68),
                                        Written(6, 84), Written(8, 100), Done(8),
                                        L("提示：写入SRAM的程序会固定从0x20000200的中断向量表开始运行程序",
                                          "Note:Program Load to SRAM will execute from 0x20000200"),
                                        L("成功从20000200开始运行", "Go from 20000200 Ok"), Complete()}));
    // Only bytes from offset 0x200 are compared; the first 0x200 bytes of the image are never
    // written.
    EXPECT_EQ(Flash(kSramProgramStart, 0x2000 - 0x200), Bytes(image.begin() + 0x200, image.end()));
    EXPECT_EQ(chip.Memory().Flash(), flashBefore);
    EXPECT_EQ(chip.GoAddress(), kSramProgramStart);
    // 0x2000 - 0x200 = 0x1E00 bytes, which is 30 blocks of 256. Unlike the flash job, the all-0xFF
    // block is sent too.
    EXPECT_EQ(WriteAddresses().size(), 30u);
    // No block is read back for an SRAM image, although cbVerify is set.
    EXPECT_TRUE(VerifyAddresses().empty());
    // An SRAM job writes no success log line but still uses one serial number.
    EXPECT_TRUE(host.programLog.empty());
    EXPECT_EQ(host.serialIncrements, 1);
}

INSTANTIATE_TEST_SUITE_P(Languages, StmProgramLanguageTest, ::testing::Values(0, 1));

TEST_F(StmJobTest, AOneKiBImageShowsNoProgressLine)
{
    const Bytes image = RandomBytes(1024, 3);
    Load(kFlashBase, kFlashBase, image);
    Run(missions::StmProgram);
    // Sixteen blocks bring no progress line here. The only progress value is the 100 that comes
    // with Done.
    EXPECT_EQ(AfterConnect(host.shown), (std::vector<std::string>{Erased(), Ready(), Start(0), Done(1), Complete()}));
    EXPECT_EQ(host.progress, std::vector<std::int32_t>{100});
    EXPECT_EQ(Flash(kFlashBase, 1024), image);
}

TEST_F(StmJobTest, AnEmptyImageSendsNoBlockButCountsAsProgrammed)
{
    host.controls.LanguageIndex = 1;
    // Every block is 0xFF, so none is sent. The job still reports Done and logs a success.
    Load(kFlashBase, kFlashBase, Bytes(2048, 0xFF));
    Run(missions::StmProgram);
    EXPECT_EQ(AfterConnect(host.shown),
              (std::vector<std::string>{Erased(), Ready(), Start(1), Written(1, 53), Done(2), Complete()}));
    EXPECT_TRUE(WriteAddresses().empty());
    EXPECT_EQ(host.programLog, std::vector<std::string>{LogLine()});
}

// A block that fails ends the job with the failure line: no completion, no
// serial number, no log line, whatever stood in the receive buffer.
struct BlockFailure {
    // Used by PrintTo and as the generated test name.
    const char* name;
    bool verify;
    // Applied to the chip after Load and before Run, to arm a refusal or change chip memory.
    std::function<void(stm32sim::Bootloader&)> fault;
    // "P<kb>,<percent>" and "F<kb>,<percent>" stand for a progress line and
    // the failure line.
    std::vector<std::string> lines;
};

// Lets gtest print a failing case by its name instead of dumping the struct's bytes.
void PrintTo(const BlockFailure& c, std::ostream* os) { *os << c.name; }

class StmProgramFailureTest : public StmJobTest, public ::testing::WithParamInterface<BlockFailure> {};

TEST_P(StmProgramFailureTest, EndsTheJobAtTheFailingBlock)
{
    const BlockFailure& c = GetParam();
    host.controls.cbVerify = c.verify;
    // Every block alike: a stale read-back buffer would look right.
    Bytes image;
    const Bytes block = RandomBytes(64, 4);
    for (int i = 0; i < 68; ++i)
        image.insert(image.end(), block.begin(), block.end());
    Load(kFlashBase, kFlashBase, image);
    // A stale 100 must not leak into the failure line. The F0,0 cases show that the figures come
    // from this run only.
    engine->Progress = 100;  // left by an earlier run
    c.fault(chip);

    Run(missions::StmProgram);

    std::vector<std::string> expected = {Erased(), Ready(), Start(4)};
    for (const std::string& line : c.lines) {
        // "P1,25" is parsed as follows: stoi("1,25") stops at the comma and gives 1, and the text
        // after the comma gives 25. Debug lines, which start with neither letter, are expected
        // verbatim.
        const bool figures = line.starts_with("P") || line.starts_with("F");
        const int kb = figures ? std::stoi(line.substr(1)) : 0;
        const int percent = figures ? std::stoi(line.substr(line.find(',') + 1)) : 0;
        if (line.starts_with("P"))
            expected.push_back(Written(kb, percent));
        else if (line.starts_with("F"))
            expected.push_back(Failed(kb, percent));
        else
            expected.push_back(line);
    }
    EXPECT_EQ(AfterConnect(host.shown), expected);
    // A failed block uses no serial number and writes no log line.
    EXPECT_EQ(host.serialIncrements, 0);
    EXPECT_TRUE(host.programLog.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Blocks, StmProgramFailureTest,
    ::testing::Values(
        // The 18th block's read-back is refused.
        BlockFailure{"ReadBackRefused", true,
                     [](stm32sim::Bootloader& b) { b.NackCommand(stm32sim::kCmdReadMemory, 2 + 18, 0); },
                     {"P1,25", "调试信息：-4 STM_ReadMemory", "F1,25"}},
        // The chip acknowledges but keeps its first sector: the read-back differs.
        BlockFailure{"ReadBackDiffers", true,
                     [](stm32sim::Bootloader& b) {
                         // The image is random, so these zeros cannot match it. With bit 0 of the
                         // protection bits cleared, they survive the erase and the write, and the
                         // very first read-back differs, giving F0,0.
                         b.Memory().Poke(kFlashBase, Bytes(64, 0x00));
                         b.Memory().SetWriteProtectionBits(0xFFFFFFFE);
                     },
                     {"F0,0"}},
        // The tenth block's data is refused.
        BlockFailure{"WriteRefused", false,
                     [](stm32sim::Bootloader& b) { b.NackCommand(stm32sim::kCmdWriteMemory, 10, 2); },
                     {"调试信息：-8 STM_WriteMemory", "F0,0"}}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(StmJobTest, ASramBlockRefusedFailsWithoutADebugLine)
{
    // The second SRAM block is refused. The expected lines hold no debug line, unlike the flash
    // write refusal above.
    chip.NackCommand(stm32sim::kCmdWriteMemory, 2, 2);
    Load(kSramBase, kSramBase, RandomBytes(0x1000, 5));
    Run(missions::StmProgram);
    // Writing starts at offset 0x200, so 0x1000 - 0x200 = 3584 bytes give Start(3).
    EXPECT_EQ(AfterConnect(host.shown), (std::vector<std::string>{Start(3), Failed(1, 0)}));
    // A failed write means Go is never sent.
    EXPECT_FALSE(chip.GoAddress().has_value());
    EXPECT_EQ(host.serialIncrements, 0);
}

// A one-byte SRAM image above the first KiB: the figures count from where
// writing starts, so nothing divides by its zero length.
TEST_F(StmJobTest, AOneByteSramImageHighUp)
{
    host.controls.LanguageIndex = 1;
    // Writing still starts at 0x20000200, so reaching this one byte takes blocks at 0x200, 0x300
    // and so on up to 0x800: seven writes, as checked below.
    Load(kSramBase, 0x20000800, Bytes{0x5A});
    Run(missions::StmProgram);
    EXPECT_EQ(AfterConnect(host.shown),
              (std::vector<std::string>{Start(0), Written(1, 83), Done(1),
                                        "Note:Program Load to SRAM will execute from 0x20000200",
                                        "Go from 20000200 Ok", Complete()}));
    EXPECT_EQ(Flash(0x20000800, 1), Bytes{0x5A});
    EXPECT_EQ(WriteAddresses().size(), 7u);
}

TEST_F(StmJobTest, AnSramImageBelowTheProgramAreaWritesNothingButStarts)
{
    // 0x100 bytes at kSramBase end at offset 0xFF, below the program area at 0x200. Nothing is
    // written, but Go is still sent.
    Load(kSramBase, kSramBase, RandomBytes(0x100, 6));
    Run(missions::StmProgram);
    EXPECT_EQ(AfterConnect(host.shown),
              (std::vector<std::string>{Start(0), Done(0), "提示：写入SRAM的程序会固定从0x20000200的中断向量表开始运行程序",
                                        "成功从20000200开始运行", Complete()}));
    EXPECT_TRUE(WriteAddresses().empty());
    EXPECT_EQ(chip.GoAddress(), kSramProgramStart);
}

// The program written into SRAM did not start: said, and the job is not
// complete; its serial number is not counted as used (it is void).
TEST_F(StmJobTest, AFailedSramStartIsToldAndTheJobIsNotComplete)
{
    // The write succeeds and only Go is refused. The expected lines end with the Go failure line
    // and no completion line.
    chip.NackCommand(stm32sim::kCmdGo, 1, 0);
    Load(kSramBase, kSramProgramStart, RandomBytes(0x100, 7));
    Run(missions::StmProgram);
    EXPECT_EQ(AfterConnect(host.shown), (std::vector<std::string>{Start(0), Done(0), "从20000200开始运行失败"}));
    EXPECT_EQ(host.serialIncrements, 0);
    EXPECT_EQ(engine->Outcome.Go, StepOutcome::Failed);
    EXPECT_EQ(engine->Outcome.Write, StepOutcome::Done);
    EXPECT_FALSE(engine->Outcome.Completed);
}

// What follows the write: option bytes, or a start. A failure of either
// ends the job with its own line: not complete, not logged as a success;
// the chip holds its number, which is void.
struct AfterWrite {
    const char* name;
    // Copied into cbSTMWriteOption.
    bool writeOption;
    // Copied into cbSTMExecAfterFlash.
    bool execute;
    std::function<void(stm32sim::Bootloader&)> fault;
    std::vector<std::string> lines;
    // Whether the chip is expected to have received a Go.
    bool started;
    int language;
    // Defaults to false, so success cases can leave it out. When true, no completion line is
    // expected and no serial number is used.
    bool failed = false;
};

void PrintTo(const AfterWrite& c, std::ostream* os) { *os << c.name; }

class StmProgramAfterWriteTest : public StmJobTest, public ::testing::WithParamInterface<AfterWrite> {};

TEST_P(StmProgramAfterWriteTest, EndsAsTheStepsCameOut)
{
    const AfterWrite& c = GetParam();
    host.controls.LanguageIndex = c.language;
    host.controls.cbSTMWriteOption = c.writeOption;
    host.controls.cbSTMExecAfterFlash = c.execute;
    // Sixteen option bytes placed in the engine. The write line echoes them as spaced hex, as in
    // kWriteOptions.
    const Bytes options = {0xA5, 0x5A, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00,
                           0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00};
    std::copy(options.begin(), options.end(), engine->STM32OptionBytes.begin());
    // Success cases pass an empty function, so it is called only when set.
    if (c.fault)
        c.fault(chip);
    Load(kFlashBase, kFlashBase, RandomBytes(1024, 8));  // 16 blocks

    Run(missions::StmProgram);

    // The 1024-byte image gives Start(0) and Done(1).
    std::vector<std::string> expected = {Erased(), Ready(), Start(0), Done(1)};
    expected.insert(expected.end(), c.lines.begin(), c.lines.end());
    if (!c.failed)
        expected.push_back(Complete());
    EXPECT_EQ(AfterConnect(host.shown), expected);
    EXPECT_EQ(chip.GoAddress().has_value(), c.started);
    // A chip that failed a step after the write voids its serial number
    // rather than counting it as used.
    EXPECT_EQ(host.serialIncrements, c.failed ? 0 : 1);
    EXPECT_EQ(host.programLog, c.failed ? std::vector<std::string>{} : std::vector<std::string>{LogLine()});
    EXPECT_EQ(engine->Outcome.Completed, !c.failed);
    EXPECT_EQ(engine->Outcome.AnyStepFailed(), c.failed);
    // NotAsked when the option bytes are not requested; otherwise Failed or Done, following
    // c.failed. Only option-byte cases set failed together with writeOption.
    EXPECT_EQ(engine->Outcome.OptionBytes, !c.writeOption ? StepOutcome::NotAsked
                                          : c.failed      ? StepOutcome::Failed
                                                          : StepOutcome::Done);
}

const std::string kWriteOptions = "写入选项字节： A5 5A FF 00 FF 00 FF 00 FF 00 FF 00 FF 00 FF 00";
const std::string kWriteOptionsEnglish = "Write Option Bytes: A5 5A FF 00 FF 00 FF 00 FF 00 FF 00 FF 00 FF 00";

INSTANTIATE_TEST_SUITE_P(
    Steps, StmProgramAfterWriteTest,
    ::testing::Values(AfterWrite{"OptionBytes", true, false, {}, {kWriteOptions, "成功写入选项字节"}, false, 0},
                      AfterWrite{"OptionBytesRatherThanStart", true, true, {}, {kWriteOptions, "成功写入选项字节"}, false, 0},
                      AfterWrite{"OptionBytesRefused", true, false,
                                 [](stm32sim::Bootloader& b) { b.NackCommand(stm32sim::kCmdWriteMemory, 17, 2); },
                                 {kWriteOptions, "写入选项字节失败"}, false, 0, true},
                      AfterWrite{"Start", false, true, {}, {"成功从08000000开始运行"}, true, 0},
                      AfterWrite{"StartRefused", false, true,
                                 [](stm32sim::Bootloader& b) { b.NackCommand(stm32sim::kCmdGo, 1, 1); },
                                 {"从08000000开始运行失败"}, false, 0, true},
                      AfterWrite{"Nothing", false, false, {}, {}, false, 0},
                      AfterWrite{"OptionBytesInEnglish", true, false, {}, {kWriteOptionsEnglish, "Write Option Bytes Ok"},
                                 false, 1},
                      AfterWrite{"StartInEnglish", false, true, {}, {"Go from 08000000 Ok"}, true, 1},
                      AfterWrite{"StartRefusedInEnglish", false, true,
                                 [](stm32sim::Bootloader& b) { b.NackCommand(stm32sim::kCmdGo, 1, 1); },
                                 {"Go from 08000000 Failed"}, false, 1, true}),
    [](const auto& param) { return std::string(param.param.name); });

// Images the job refuses before touching the chip.
struct Refused {
    const char* name;
    std::uint32_t base;
    std::uint32_t start;
    std::uint32_t end;
    int language;
};

void PrintTo(const Refused& c, std::ostream* os) { *os << c.name; }

class StmProgramRefusedTest : public StmJobTest, public ::testing::WithParamInterface<Refused> {};

TEST_P(StmProgramRefusedTest, ShowsTheAddressLine)
{
    const Refused& c = GetParam();
    host.controls.LanguageIndex = c.language;
    // Set field by field instead of through Load, because several cases have start below base or
    // end before start, which Load cannot copy.
    engine->ImageBase = c.base;
    engine->ImageStart = c.start;
    engine->ImageEnd = c.end;
    // End is inclusive. For EndBeforeStart, 0x080003FF - 0x08000400 + 1 wraps to 0 in uint32.
    engine->ImageLength = static_cast<std::int32_t>(c.end - c.start + 1);
    // Zeros at the flash base would turn to 0xFF if the job erased the chip before refusing.
    chip.Memory().Poke(kFlashBase, Bytes(16, 0x00));
    Run(missions::StmProgram);
    EXPECT_EQ(AfterConnect(host.shown),
              std::vector<std::string>{
                  L("程序文件不是0x8000000和0x20000000区域的",
                    "Program Space Must In either (0x08000000-0x0807FFFF) or (0x20000000-0x2000FFFF)")});
    EXPECT_EQ(Flash(kFlashBase, 16), Bytes(16, 0x00));  // not erased
}

INSTANTIATE_TEST_SUITE_P(
    Images, StmProgramRefusedTest,
    ::testing::Values(Refused{"BaseZero", 0, 0, 0x3FF, 1},
                      Refused{"BaseZeroInChinese", 0, 0, 0x3FF, 0},
                      Refused{"BaseOther", 0x08001000, 0x08001000, 0x080013FF, 1},
                      Refused{"StartBelowBase", kFlashBase, 0x07FFFF00, 0x080003FF, 1},
                      Refused{"EndBeforeStart", kFlashBase, 0x08000400, 0x080003FF, 1},
                      Refused{"BeyondTheFileWindow", kFlashBase, kFlashBase, 0x0807FFFF + 0x40, 1},
                      Refused{"SramBeyondTheFileWindow", kSramBase, 0x2007FF00, 0x20080000, 1}),
    [](const auto& param) { return std::string(param.param.name); });

// The hand-off to the RAM loader: after the erase the loader goes into SRAM
// with its job speed and is started there. This chip has only its boot
// loader, so nothing answers the loader's handshake afterwards.
TEST_F(StmJobTest, TheRamLoaderHandOffPutsTheLoaderIntoSram)
{
    host.controls.cbUseRamIsp = true;
    // This baud value appears in the loader image checked below.
    engine->Baud = 921600;
    Load(kFlashBase, kFlashBase, RandomBytes(1024, 9));
    chip.Memory().Poke(kFlashBase, Bytes(16, 0x00));
    Run(missions::StmProgram);

    const std::vector<std::string> lines = AfterConnect(host.shown);
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[0], Erased());
    EXPECT_EQ(lines[1], "初始化RamIsp");
    EXPECT_EQ(lines[2], "开始连接RamIsp");
    // The job stops at the loader's connect step, because nothing in this simulation answers the
    // loader.
    EXPECT_EQ(lines.back(), "写入出错在初始化:连接,耗时" + Ms() + "毫秒");
    EXPECT_EQ(Flash(kFlashBase, 16), Bytes(16, 0xFF));
    Bytes loader(RamLoaderImage().begin(), RamLoaderImage().end());
    // The loader image is expected with byte 16 set to 921600 / 9600 = 96 and bytes 17 to 19
    // cleared. The rest is the image unchanged.
    loader[16] = 921600 / 9600;
    loader[17] = loader[18] = loader[19] = 0;
    EXPECT_EQ(chip.Memory().Peek(RamLoaderAddress, loader.size()), loader);
    EXPECT_EQ(chip.GoAddress(), RamLoaderAddress);
    EXPECT_EQ(host.serialIncrements, 0);
}

TEST_F(StmJobTest, AFailedGlobalEraseEndsTheJob)
{
    for (const int language : {0, 1}) {
        host.controls.LanguageIndex = language;
        // Armed again before each pass, together with a fresh Load. AfterConnect keeps only the
        // lines of the latest run.
        chip.NackCommand(stm32sim::kCmdErase, 1, 1);
        Load(kFlashBase, kFlashBase, RandomBytes(1024, 10));
        Run(missions::StmProgram);
        EXPECT_EQ(AfterConnect(host.shown), std::vector<std::string>{L("芯片做全片擦除失败", "FULL Chip Erase Failed")});
        EXPECT_TRUE(WriteAddresses().empty());
        EXPECT_EQ(host.serialIncrements, 0);
    }
}

// A protected chip is unprotected (which erases its flash) and connected
// again before an SRAM image goes in; a refused unprotect ends the job.
TEST_F(StmJobTest, AProtectedChipIsUnprotectedBeforeAnSramImage)
{
    // Zeros in flash show below that the unprotect erased it to 0xFF.
    chip.Memory().Poke(kFlashBase, Bytes(64, 0x00));
    chip.Memory().SetReadProtected(true);
    Load(kSramBase, kSramProgramStart, RandomBytes(0x100, 11));
    Run(missions::StmProgram);
    EXPECT_FALSE(chip.Memory().ReadProtected());
    EXPECT_EQ(Flash(kFlashBase, 64), Bytes(64, 0xFF));
    // The image was loaded at offset 0x200 of FirmwareImage (start 0x20000200, base kSramBase).
    // Those 0x100 bytes must now be in SRAM.
    EXPECT_EQ(Flash(kSramProgramStart, 0x100), Bytes(engine->FirmwareImage.begin() + 0x200,
                                                     engine->FirmwareImage.begin() + 0x300));
    const auto& shown = host.shown;
    // The unprotect lines come before the second connect, so the search covers all of `shown`
    // instead of AfterConnect.
    const auto notice = std::find(shown.begin(), shown.end(), "芯片有读保护，请先擦除器件以清除读保护");
    ASSERT_NE(notice, shown.end());
    EXPECT_EQ(*(notice + 1), "去除读保护，并擦除成功");
    EXPECT_EQ(*(notice + 2), "开始连接...");
    EXPECT_EQ(AfterConnect(shown).back(), Complete());
}

TEST_F(StmJobTest, ARefusedUnprotectEndsTheJob)
{
    chip.Memory().SetReadProtected(true);
    chip.NackCommand(stm32sim::kCmdReadoutUnprotect, 1, 1);
    Load(kFlashBase, kFlashBase, RandomBytes(1024, 12));
    Run(missions::StmProgram);
    EXPECT_EQ(AfterConnect(host.shown),
              (std::vector<std::string>{"芯片有读保护，请先擦除器件以清除读保护", "去除读保护失败"}));
    // A refused unprotect leaves the chip protected, with no erase and no serial number used.
    EXPECT_TRUE(chip.Memory().ReadProtected());
    EXPECT_EQ(host.serialIncrements, 0);
}

// --- Serialisation library --------------------------------------------------

struct Serialisation {
    const char* name;
    // Path written into edBrimvoDllFileName. An empty path is one of the failing cases.
    std::string library;
    // Whether the call line reports success and whether the image is expected to be changed.
    bool ok;
    int language;
};

void PrintTo(const Serialisation& c, std::ostream* os) { *os << c.name; }

class StmProgramSerialisationTest : public StmJobTest, public ::testing::WithParamInterface<Serialisation> {};

// An application behind a boot loader, at 0x08001000: the library gets the
// buffer whose first byte is 0x08000000, the start and the length from there.
TEST_P(StmProgramSerialisationTest, CallsTheLibraryBeforeWriting)
{
    const Serialisation& c = GetParam();
    host.controls.cbEnableSerialization = true;
    host.controls.edBrimvoDllFileName = c.library;
    host.controls.LanguageIndex = c.language;
    const Bytes image = RandomBytes(2000, 13);
    // With base kFlashBase and start 0x08001000, the image sits at offset 0x1000 of FirmwareImage.
    Load(kFlashBase, 0x08001000, image);
    // Filled with 0xEE so that any byte the job fails to reset would show in the comparison.
    engine->SerialIdBuffer.fill(0xEE);  // left by an earlier chip

    Run(missions::StmProgram);

    const std::string call = L("调用" + c.library + "进行反拷贝" + (c.ok ? "成功" : "失败"),
                               "Invoke " + c.library + " todo AntiCopy " + (c.ok ? "Ok" : "Fail"));
    // The library call comes after the erase and before the Ready line. A failed call still lets
    // the job complete.
    EXPECT_EQ(AfterConnect(host.shown),
              (std::vector<std::string>{Erased(), call, Ready(), Start(1), Written(1, 54), Done(2), Complete()}));
    Bytes id = uid;
    // Twelve unique-ID bytes and four 0xFF make the 16 bytes that the expected image is XORed
    // with.
    id.insert(id.end(), 4, 0xFF);
    Bytes expectedImage = image;
    // On success, only the first 16 bytes of the image differ, each XORed with the matching ID
    // byte. A failed call leaves the image exactly as loaded.
    if (c.ok) {
        for (std::size_t i = 0; i < 16; ++i)
            expectedImage[i] ^= id[i];
    }
    EXPECT_EQ(Flash(0x08001000, image.size()), expectedImage);
    // The 0x1000 bytes below the application stay erased, so only the image was written.
    EXPECT_EQ(Flash(kFlashBase, 0x1000), Bytes(0x1000, 0xFF));

    // The identity buffer: the chip's 16 ID bytes, then zeros, apart from
    // the library's note of its arguments.
    Bytes expectedId = id;
    // The sample library appends 13 bytes after the ID. Only the ok cases expect them.
    if (c.ok)
        expectedId.insert(expectedId.end(), {0xD0, 0x07, 0, 0, 0x00, 0x10, 0x00, 0x08, 0x00, 0x01, 0, 0, 1});
    // The rest of the 1024 bytes is zero, so none of the 0xEE fill may remain.
    expectedId.resize(1024, 0x00);
    EXPECT_EQ(Bytes(engine->SerialIdBuffer.begin(), engine->SerialIdBuffer.end()), expectedId);
    // The serial number is used even when the library call failed.
    EXPECT_EQ(host.serialIncrements, 1);
}

INSTANTIATE_TEST_SUITE_P(Libraries, StmProgramSerialisationTest,
                         ::testing::Values(Serialisation{"Library", ANTICOPY_SAMPLE, true, 0},
                                           Serialisation{"LibraryInEnglish", ANTICOPY_SAMPLE, true, 1},
                                           Serialisation{"EmptyName", "", false, 1},
                                           Serialisation{"NoExport", ANTICOPY_NO_EXPORT, false, 1},
                                           Serialisation{"NoExportInChinese", ANTICOPY_NO_EXPORT, false, 0}),
                         [](const auto& param) { return std::string(param.param.name); });

TEST_F(StmJobTest, SramImagesAreNotHandedToTheLibrary)
{
    host.controls.cbEnableSerialization = true;
    host.controls.edBrimvoDllFileName = ANTICOPY_SAMPLE;
    const Bytes image = RandomBytes(0x300, 14);
    Load(kSramBase, kSramBase, image);
    Run(missions::StmProgram);
    // The first line after the connect is Start, with no library call line before it.
    EXPECT_EQ(AfterConnect(host.shown).front(), Start(0));
    EXPECT_EQ(Flash(kSramProgramStart, 0x100), Bytes(image.begin() + 0x200, image.end()));
    // Byte 28 is the last of the 13 bytes the sample library appends after the 16 ID bytes, and it
    // is 1 after a call. Zero here shows that no call happened.
    EXPECT_EQ(engine->SerialIdBuffer[28], 0);
}

// --- Reading the flash into a file ---------------------------------------------

class StmReadFlashTest : public StmJobTest {
protected:
    void SetUp() override
    {
        StmJobTest::SetUp();
        // The target lives in a fresh temporary folder, so Others() can detect any extra file the
        // job leaves behind.
        target = folder.Path() / "flash.bin";
        engine->ReadFlashFileName = target.string();
        // 128 KiB of random data poked into flash is the content every successful read must
        // reproduce.
        flash = RandomBytes(128 * 1024, 15);
        chip.Memory().Poke(kFlashBase, flash);
    }
    // Files in the folder apart from the target.
    std::vector<std::string> Others() const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder.Path()))
            if (entry.path() != target)
                names.push_back(entry.path().filename().string());
        return names;
    }
    std::string ReadLine(int kb, int percent) const
    {
        const std::string k = std::to_string(kb);
        const std::string p = std::to_string(percent);
        // The English read line uses the same "Writed" wording as the program progress line.
        return L("已读出" + k + "KB,进度" + p + "%,耗时" + Ms() + "毫秒", k + "KB Writed," + p + "%,@" + Ms() + "ms");
    }

    TempFolder folder;
    fs::path target;
    Bytes flash;
};

TEST_F(StmReadFlashTest, WritesTheWholeFlashAsARawBinary)
{
    for (const int language : {1, 0}) {
        SCOPED_TRACE(language);
        host.controls.LanguageIndex = language;
        Run(missions::StmReadFlash);
        EXPECT_EQ(ReadFile(target), flash);
        EXPECT_TRUE(Others().empty());
        const std::string success = L("成功读出FLASH!!!", "Success to Read Flash!!!");
        const std::vector<std::string> lines = AfterConnect(host.shown);
        // 128 KiB is 512 blocks of 256 bytes. A progress line every 5 blocks gives 102 lines, the
        // last after block 510. The start line, the success line and the completion line make the
        // other three.
        ASSERT_EQ(lines.size(), 1u + 102u + 2u);  // progress every 5 blocks of 256 bytes
        EXPECT_EQ(lines[0], L("开始读出FLASH", "Start To Read Flash"));
        // 5 blocks are 1280 bytes, one whole KB, and 5 of 512 blocks is 0 percent. 10 blocks give
        // 2 KB and 1 percent. 510 blocks are 130560 bytes, 127 KB, and 99 percent.
        EXPECT_EQ(lines[1], ReadLine(1, 0));
        EXPECT_EQ(lines[2], ReadLine(2, 1));
        EXPECT_EQ(lines[102], ReadLine(127, 99));
        EXPECT_EQ(lines[103], success);
        EXPECT_EQ(lines[104], Complete());
        // The result list keeps only the last progress line before the success and completion
        // lines.
        EXPECT_EQ(AfterConnect(host.resultList), (std::vector<std::string>{ReadLine(127, 99), success, Complete()}));
    }
}

TEST_F(StmReadFlashTest, AReadFailingHalfWayLeavesTheOldFileAlone)
{
    WriteFile(target, "old");
    for (const int language : {0, 1}) {
        host.controls.LanguageIndex = language;
        // The first two reads belong to the connect, so block 200 is refused. It is armed again
        // for each language pass.
        chip.NackCommand(stm32sim::kCmdReadMemory, 2 + 200, 1);
        Run(missions::StmReadFlash);
        EXPECT_EQ(AfterConnect(host.resultList).back(), L("读FLASH失败!!!", "Fail to ReadFlash!!!"));
        // The old file keeps its three bytes and no partial file appears beside it, so the job
        // writes nothing into place before the read completes.
        EXPECT_EQ(ReadFile(target), (Bytes{'o', 'l', 'd'}));
        EXPECT_TRUE(Others().empty());
    }
}

// The file system refuses the file half-way (here: a file-size limit of 64 KiB
// for a 128 KiB flash).
TEST_F(StmReadFlashTest, AFileThatCannotBeWrittenLeavesTheOldFileAlone)
{
    WriteFile(target, "old");
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Ignoring SIGXFSZ makes a write past the limit fail with an error instead of ending the test
    // process.
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // 64 KiB is half of the 128 KiB flash, so the file write fails partway through the data.
    small.rlim_cur = 64 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    std::vector<std::string> last;
    for (const int language : {0, 1}) {
        host.controls.LanguageIndex = language;
        Run(missions::StmReadFlash);
        last.push_back(host.resultList.back());
    }
    // The limit and the signal handler are restored before any EXPECT, so later tests run under
    // the normal limits.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
    // Both languages report the file-write failure, and the old file and the empty folder survive.
    EXPECT_EQ(last, (std::vector<std::string>{"写文件失败!!!", "Fail to WriteFile!!!"}));
    EXPECT_EQ(ReadFile(target), (Bytes{'o', 'l', 'd'}));
    EXPECT_TRUE(Others().empty());
    EXPECT_EQ(host.serialIncrements, 0);
}

TEST_F(StmReadFlashTest, FailuresBeforeReading)
{
    struct Case {
        const char* name;
        std::function<void()> setUp;
        std::string chinese;
        std::string english;
    };
    const std::vector<Case> cases = {
        {"protected", [&] { chip.Memory().SetReadProtected(true); }, "芯片被读保护!!!",
         "the Chip is ReadProtected!!!"},
        {"no folder", [&] { engine->ReadFlashFileName = (target.parent_path() / "none" / "f.bin").string(); },
         "创建文件失败!!!", "Fail to CreateFile!!!"},
        {"no name", [&] { engine->ReadFlashFileName.clear(); }, "创建文件失败!!!", "Fail to CreateFile!!!"},
        {"silent chip", [&] { chip.SetSilent(true); }, "连接芯片失败!!!", "Fail to connect chip!!!"},
    };
    for (const Case& c : cases) {
        for (const int language : {0, 1}) {
            SCOPED_TRACE(std::string(c.name) + " language " + std::to_string(language));
            host.controls.LanguageIndex = language;
            // Each case starts from an unprotected, answering chip and the real target name, so no
            // earlier case's setup carries over.
            chip.Memory().SetReadProtected(false);
            chip.SetSilent(false);
            engine->ReadFlashFileName = target.string();
            // Cleared so that back() is this run's final line and cannot come from an earlier run.
            host.resultList.clear();
            c.setUp();
            Run(missions::StmReadFlash);
            EXPECT_EQ(host.resultList.back(), L(c.chinese, c.english));
            // A failure before reading never creates the target file.
            EXPECT_FALSE(fs::exists(target));
            EXPECT_TRUE(Others().empty());
        }
    }
}

}  // namespace
}  // namespace brimvo::test
