// The command line's reading of its arguments, the judging of a job's lines,
// the progress bar's text, and the job preparation the window shares.

#include "CliHost.h"
#include "CliOptions.h"
#include "CliRun.h"
#include "EngineFields.h"
#include "JobPreparation.h"

#include <gtest/gtest.h>

#include <memory>

namespace brimvo::cli {
namespace {

TEST(CliOptions, OptionsStandBeforeAndAfterTheCommand)
{
    const CliOptions o = ParseCommandLine({"-p", "/dev/ttyUSB1", "write", "a.hex", "--baud=0x1C200", "--verify",
                                           "--go", "--wiring", "3", "-q", "--lang", "zh"});
    EXPECT_EQ(o.command->name, "write");
    EXPECT_EQ(&o.command->job, &jobs::Stm32Program);
    EXPECT_EQ(o.file, "a.hex");
    EXPECT_EQ(o.port, "ttyUSB1");
    EXPECT_EQ(o.baud, 115200);
    EXPECT_EQ(o.wiring, 3);
    EXPECT_EQ(o.language, 0);
    EXPECT_TRUE(o.verify && o.go && o.quiet);
    EXPECT_FALSE(o.ramLoader || o.serial || o.continuous);
}

TEST(CliOptions, PortNames)
{
    const std::pair<const char*, const char*> cases[] = {
        {"ttyUSB0", "ttyUSB0"}, {"/dev/ttyUSB0", "ttyUSB0"}, {"/dev/pts/5", "pts/5"}, {"/tmp/x/port", "../tmp/x/port"}};
    for (const auto& [given, name] : cases)
        EXPECT_EQ(ParseCommandLine({"-p", given, "info"}).port, name) << given;
}

TEST(CliOptions, LpcAndReadChoices)
{
    const CliOptions lpc =
        ParseCommandLine({"lpc-write", "x.hex", "--crystal", "12000", "--erase-as-needed", "--code-protect", "0x75176442",
                          "--no-ispen-watchdog", "--serial"});
    EXPECT_EQ(lpc.crystalKHz, 12000);
    EXPECT_EQ(lpc.lpcEraseAll, 0);
    EXPECT_EQ(lpc.codeProtect, 2);
    EXPECT_EQ(lpc.ispenWatchdog, false);
    EXPECT_TRUE(lpc.serial);
    const CliOptions read = ParseCommandLine({"read", "o.bin", "--address", "0x08000400", "--length", "1024"});
    EXPECT_EQ(read.address, 0x08000400u);
    EXPECT_EQ(read.length, 1024u);
}

TEST(CliOptions, Numbers)
{
    EXPECT_EQ(ParseNumber("0x10", 100), 16u);
    EXPECT_EQ(ParseNumber("0X1f", 100), 31u);
    EXPECT_EQ(ParseNumber("101", 100), std::nullopt);
    for (const char* bad : {"", "0x", "-1", "+1", "1e3", "12 ", "0x1g", "99999999999999999999"})
        EXPECT_EQ(ParseNumber(bad, UINT64_MAX), std::nullopt) << bad;
}

TEST(CliJobLines, CompletionAndFailedSteps)
{
    EXPECT_TRUE(JudgeJobLines({"x", "Brimvo:Mission Complete,Anything Ok!!!"}).completed);
    EXPECT_TRUE(JudgeJobLines({"Brimvo向您报告，命令执行完毕，一切正常"}).completed);
    EXPECT_TRUE(JudgeJobLines({"Go Ok:G 1073743104 A\r\n0\r\n", "RAM OK"}).completed);
    EXPECT_FALSE(JudgeJobLines({"RAM ERR"}).completed);
    const JobLinesOutcome go = JudgeJobLines({"Go from 0x08000000 Failed", "Brimvo:Mission Complete,Anything Ok!!!"});
    EXPECT_TRUE(go.completed && go.stepFailed);
    EXPECT_TRUE(JudgeJobLines({"写入选项字节失败"}).stepFailed);
    EXPECT_TRUE(JudgeJobLines({"Timeout,Connect Failed"}).noChip);
}

TEST(CliStatusLine, WidthsOfMixedTextAndTheBar)
{
    EXPECT_EQ(DisplayWidth("ab"), 2u);
    EXPECT_EQ(DisplayWidth("已写入1KB"), 9u);
    EXPECT_EQ(CutToWidth("已写入1KB", 5), "已写");
    EXPECT_EQ(CutToWidth("已写入1KB", 7), "已写入1");
    EXPECT_EQ(ProgressBarText(50, 10), "[#####     ]  50% ");
    EXPECT_EQ(ProgressBarText(140, 4), "[####] 100% ");
}

// The host holds the last line until it stays: a line the engine replaces
// is never printed.
TEST(CliHostOutput, ReplacedLinesAreNotPrinted)
{
    std::FILE* out = std::tmpfile();
    CliHost host({}, out, stderr);
    host.BeginJob();
    host.ShowEngineMessage("Connectting...0");
    host.DeleteLastResultLine();
    host.ShowEngineMessage("Connectting...1");
    host.ShowEngineMessage("Connect Ok");
    host.ShowEngineMessage("1KB Writed");
    host.DeleteLastResultLine();
    host.ShowEngineMessage("Write 2KB Ok");
    host.EndJob();
    std::rewind(out);
    char text[256] = {};
    const std::size_t n = std::fread(text, 1, sizeof text - 1, out);
    std::fclose(out);
    EXPECT_EQ(std::string(text, n), "Connectting...1\nConnect Ok\nWrite 2KB Ok\n");
    EXPECT_EQ(host.Lines(), (std::vector<std::string>{"Connectting...1", "Connect Ok", "Write 2KB Ok"}));
}

TEST(JobPreparation, OptionBytesFromTheSettingsKeyOrder)
{
    const OptionByteTexts keyOrder = {"A5", "11", "22", "33", "44", "55", "66", "77"};
    const Stm32OptionBlock block = OptionBlockOfKeyTexts(keyOrder);
    const Stm32OptionBlock expected = {0xA5, 0x5A, 0x55, 0xAA, 0x77, 0x88, 0x66, 0x99,
                                       0x44, 0xBB, 0x33, 0xCC, 0x22, 0xDD, 0x11, 0xEE};
    EXPECT_EQ(block, expected);
}

TEST(JobPreparation, AnLpcWriteWithABadCrystalChangesNothingButTheBaud)
{
    auto engine = std::make_unique<EngineFields>();
    engine->LpcCrystalKHz = 12000;
    JobInputs in;
    in.CrystalText = "12 MHz";
    in.SerialNo.cbUseID = 1;
    in.SerialNo.medAddress = "0x10";
    engine->ImageStart = 0;
    engine->ImageEnd = 0xFF;
    EXPECT_THROW(PrepareJob(*engine, jobs::LpcDownload, in), std::invalid_argument);
    EXPECT_EQ(engine->LpcCrystalKHz, 12000);
    EXPECT_EQ(engine->FirmwareImage[0x10], 0x00) << "no number stamped";

    in.CrystalText = " 14746 ";
    in.SerialNo.medInit = "0x1234";
    in.SerialNo.medLength = "2";
    engine->FirmwareImage.fill(0xFF);
    const auto lines = PrepareJob(*engine, jobs::LpcDownload, in);
    EXPECT_EQ(engine->LpcCrystalKHz, 14746);
    EXPECT_EQ(engine->FirmwareImage[0x10], 0x34);
    EXPECT_EQ(engine->FirmwareImage[0x11], 0x12);
    EXPECT_EQ(lines.size(), 1u);
}

TEST(JobPreparation, SteppingWritesTheNextNumberBackIntoTheSettings)
{
    SerialNoSettings settings;
    settings.cbUseID = 1;
    settings.medInit = "9";
    const SerialNoAdvance advance = AdvanceSerialNo(settings, 1);
    ASSERT_TRUE(advance.next);
    EXPECT_EQ(settings.medInit, advance.next->text);
    EXPECT_EQ(ReadSerialNumberText(settings.medInit), 10u);

    settings.cbUseID = 0;
    EXPECT_FALSE(AdvanceSerialNo(settings, 1).next);
    settings.cbUseID = 1;
    settings.medIncLen = "";
    const SerialNoAdvance refused = AdvanceSerialNo(settings, 1);
    EXPECT_FALSE(refused.next);
    EXPECT_NE(refused.refusal.find("Step:"), std::string::npos);
}

}  // namespace
}  // namespace brimvo::cli
