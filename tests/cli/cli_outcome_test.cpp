// What a production line relies on: the exit status and last line taken from
// what the job came to, serial numbers that are never given twice whatever
// runs beside or is killed, refusals before the chip is touched, and
// stopping at the next block.

#include "CliProcess.h"

#include "SettingsFileLock.h"

#include "Bootloader.h"
#include "PtyServer.h"
#include "SerialNumbers.h"

#include "TestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <optional>
#include <set>
#include <thread>

namespace clitest {
namespace {

using namespace testsupport;
using stm32sim::kFlashBase;

constexpr std::uint32_t SramBase = 0x20000000;
const std::string SerialSection = "[fmSerialNoSetting]\ncbUseID=1\nmedAddress=0x08000010\nmedLength=4\nmedInit=0x100\n"
                                  "medIncLen=1\nrgEndian=0\nrgSnInFlashOrEeprom=0\ncbSerialNoFormat=0\n";

class CliOutcomeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(access("/usr/bin/srec_cat", X_OK), 0) << "srec_cat is not installed (scripts/bootstrap installs it)";
        server.Start();
        // A mark that an erase or a write would change.
        server.WithBootloader([](stm32sim::Bootloader& b) { b.Memory().Poke(kFlashBase + 0x1F000, Bytes(16, 0x00)); });
    }

    std::vector<std::string> Args(std::vector<std::string> more, const std::string& language = "en") const
    {
        std::vector<std::string> args = {"-p", server.SlavePath(), "--settings", settings, "--lang", language};
        args.insert(args.end(), more.begin(), more.end());
        return args;
    }

    std::string HexFile(const std::string& name, std::uint32_t address, const Bytes& bytes) const
    {
        return SrecCatHexFile(dir, name, address, bytes);
    }

    Bytes Flash(stm32sim::PtyServer& chip, std::uint32_t address, std::size_t count)
    {
        return chip.WithBootloader([&](stm32sim::Bootloader& b) { return b.Memory().Peek(address, count); });
    }
    Bytes Flash(std::uint32_t address, std::size_t count) { return Flash(server, address, count); }
    bool Untouched()
    {
        return Flash(kFlashBase + 0x1F000, 16) == Bytes(16, 0x00)
            && server.WithBootloader([](stm32sim::Bootloader& b) {
                   return b.CurrentState() == stm32sim::Bootloader::State::WaitingForSync;
               });
    }
    std::uint32_t FileNumber() const
    {
        const std::string kept = ReadText(settings);
        const auto at = kept.find("medInit=");
        return brimvo::ReadSerialNumberText(kept.substr(at + 8, kept.find('\n', at) - at - 8)).value_or(0xDEAD);
    }
    static std::uint32_t Number(const Bytes& four) { return four[0] | four[1] << 8 | four[2] << 16 | four[3] << 24; }

    TempFolder dir;
    std::string settings = dir.File("brimvoConfig.ini");
    stm32sim::PtyServer server;
};

// Steps that were asked for and failed end the job with status 1 and their
// own line last, in either language: the completion line is not printed.
TEST_F(CliOutcomeTest, AStepAskedForThatFailsIsAFailure)
{
    const std::string flash = HexFile("flash.hex", kFlashBase, RandomBytes(2000, 1));
    const std::string sram = HexFile("sram.hex", SramBase + 0x200, RandomBytes(600, 2));
    struct Case {
        std::string file;
        std::vector<std::string> options;
        std::string language;
        std::string lastLine;
    };
    const Case cases[] = {
        {flash, {"--go"}, "en", "Go from 08000000 Failed"},
        {flash, {"--go"}, "zh", "从08000000开始运行失败"},
        {sram, {}, "en", "Go from 20000200 Failed"},
        {sram, {}, "zh", "从20000200开始运行失败"},
    };
    for (const Case& c : cases) {
        server.WithBootloader([](stm32sim::Bootloader& b) {
            b.ClearFaults();
            b.NackCommand(stm32sim::kCmdGo, 0, 1);
        });
        std::vector<std::string> more = {"write", c.file};
        more.insert(more.end(), c.options.begin(), c.options.end());
        const CliResult run = RunCli(Args(more, c.language));
        EXPECT_EQ(run.status, 1) << c.file << " " << c.language << "\n" << run.out << run.err;
        ASSERT_FALSE(Lines(run.out).empty());
        EXPECT_EQ(Lines(run.out).back(), c.lastLine) << run.out;
    }
}

// Everything that can be known before the chip is touched is refused then:
// status 2, and the chip heard nothing.
TEST_F(CliOutcomeTest, RefusalsComeBeforeTheChipIsTouched)
{
    const std::string hex = HexFile("app.hex", kFlashBase, RandomBytes(256, 3));
    WriteFile(dir.File("app.bin"), RandomBytes(256, 3));
    const std::string sram = HexFile("sram.hex", SramBase + 0x200, RandomBytes(64, 4));
    struct Case {
        std::string settingsText;  // empty: no settings file
        std::vector<std::string> args;
        std::string said;
    };
    const std::string outside = "[fmSerialNoSetting]\ncbUseID=1\nmedAddress=0x08001000\nmedLength=4\nmedInit=0x100\n";
    const Case cases[] = {
        {"", {"write", dir.File("app.bin")}, "app.bin is a raw binary: --address gives where it goes"},
        {"", {"write", hex, "--serial"}, "--serial: no settings file"},
        {"[Comm]\nPort=0\n", {"write", hex, "--serial"}, "holds no serial-number settings"},
        {outside, {"write", hex, "--serial"}, "does not lie inside the program file 0x08000000-0x080000FF"},
        {"", {"write", sram, "--verify"}, "--verify does not apply to an SRAM image"},
        {"", {"write", sram, "--option-bytes"}, "--option-bytes does not apply to an SRAM image"},
    };
    for (const Case& c : cases) {
        std::filesystem::remove(settings);
        if (!c.settingsText.empty())
            WriteFile(settings, c.settingsText);
        const CliResult run = RunCli(Args(c.args));
        const std::string what = ::testing::PrintToString(c.args);
        EXPECT_EQ(run.status, 2) << what << "\n" << run.out << run.err;
        EXPECT_NE(run.err.find(c.said), std::string::npos) << what << "\n" << run.err;
        EXPECT_TRUE(Untouched()) << what;
        if (c.settingsText.empty())
            EXPECT_FALSE(std::filesystem::exists(settings)) << what << ": the settings file was made";
        else
            EXPECT_EQ(ReadText(settings), c.settingsText) << what;
    }

    // Without -p a port nobody named is never pulsed.
    WriteFile(settings, std::string("[Comm]\nPort=0\n"));
    const CliResult run = RunCli({"--settings", settings, "--lang", "en", "info"});
    EXPECT_EQ(run.status, 2) << run.out << run.err;
    EXPECT_NE(run.err.find("no port given (-p NAME) and the settings name none"), std::string::npos) << run.err;
}

// What needs the chip is checked right after the connect, before any erase.
TEST_F(CliOutcomeTest, AnImageLargerThanTheChipIsRefusedBeforeTheErase)
{
    const std::string big = HexFile("big.hex", kFlashBase + 0x1FF00, RandomBytes(0x200, 5));
    const CliResult run = RunCli(Args({"write", big}));
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    EXPECT_NE(Lines(run.out).back().find("Program file beyond the chip's FLASH (128KB)"), std::string::npos) << run.out;
    EXPECT_EQ(Flash(kFlashBase + 0x1F000, 16), Bytes(16, 0x00)) << "erased";
}

// burn-iap writes read protection on after the loader when asked, as the
// window does with its option-byte setting; without the option it says so
// when the settings would have.
TEST_F(CliOutcomeTest, BurnIapWritesTheProtectingOptionBytesWhenAsked)
{
    WriteFile(settings, std::string("[STMSetting]\ncbSTMWriteOption=1\n"));
    const std::string hex = HexFile("app.hex", kFlashBase, RandomBytes(0x1800, 14));
    CliResult run = RunCli(Args({"burn-iap", hex}));
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_NE(run.err.find("without --option-bytes they are not written"), std::string::npos) << run.err;
    EXPECT_FALSE(server.WithBootloader([](stm32sim::Bootloader& b) { return b.Memory().ReadProtected(); }));

    server.Reset();
    run = RunCli(Args({"burn-iap", hex, "--option-bytes"}));
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(run.err.find("not written"), std::string::npos) << run.err;
    EXPECT_TRUE(server.WithBootloader([](stm32sim::Bootloader& b) { return b.Memory().ReadProtected(); }));
}

// A raw binary goes where --address says, as stm32flash -S puts it.
TEST_F(CliOutcomeTest, ARawBinaryGoesWhereTheAddressSays)
{
    const Bytes data = RandomBytes(3000, 6);
    WriteFile(dir.File("app.bin"), data);
    const CliResult run = RunCli(Args({"write", dir.File("app.bin"), "--address", "0x08000800", "--verify"}));
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(Flash(kFlashBase + 0x800, data.size()), data);
    EXPECT_EQ(Flash(kFlashBase, 0x800), Bytes(0x800, 0xFF));
}

// 8 command lines with a fixture each program 5 chips apiece from one
// settings file, all at once: 40 chips, 40 numbers, the file at the start
// + 40.
TEST_F(CliOutcomeTest, EightFixturesAtOnceNeverStampTheSameNumber)
{
    WriteFile(settings, SerialSection);
    const std::string hex = HexFile("app.hex", kFlashBase, RandomBytes(64, 7));
    constexpr int fixtures = 8;
    constexpr int chips = 5;
    std::vector<std::unique_ptr<stm32sim::PtyServer>> servers;
    for (int i = 0; i < fixtures; ++i) {
        servers.push_back(std::make_unique<stm32sim::PtyServer>());
        servers.back()->Start();
    }
    std::mutex mutex;
    std::multiset<std::uint32_t> numbers;
    std::vector<std::string> failures;
    std::vector<std::thread> lines;
    for (int i = 0; i < fixtures; ++i) {
        lines.emplace_back([&, i] {
            stm32sim::PtyServer& chip = *servers[static_cast<std::size_t>(i)];
            for (int n = 0; n < chips; ++n) {
                const CliResult run =
                    RunCli({"-p", chip.SlavePath(), "--settings", settings, "--lang", "en", "-q", "write", hex, "--serial"});
                const std::uint32_t number = Number(Flash(chip, kFlashBase + 0x10, 4));
                std::lock_guard lock(mutex);
                if (run.status != 0)
                    failures.push_back(run.out + run.err);
                numbers.insert(number);
            }
        });
    }
    for (std::thread& line : lines)
        line.join();
    EXPECT_TRUE(failures.empty()) << failures.front();
    ASSERT_EQ(numbers.size(), 40u);
    EXPECT_EQ(std::set<std::uint32_t>(numbers.begin(), numbers.end()).size(), 40u) << "a number on two chips";
    EXPECT_EQ(*numbers.begin(), 0x100u);
    EXPECT_EQ(*numbers.rbegin(), 0x100u + 39);
    EXPECT_EQ(FileNumber(), 0x100u + 40);
}

// Killed while the operator swaps chips: the programmed chip's number is
// counted on already, and the next run stamps the next one.
TEST_F(CliOutcomeTest, AKillWhileWaitingForTheNextChipNeverReissuesANumber)
{
    WriteFile(settings, SerialSection);
    const std::string hex = HexFile("app.hex", kFlashBase, RandomBytes(1024, 8));
    {
        CliProcess cli(Args({"write", hex, "--serial", "--continuous", "-b", "115200"}), true);
        ASSERT_TRUE(cli.WaitForErr([](const std::string& err) {
            return err.find("Please remove this programmed chip") != std::string::npos;
        })) << cli.Out() << cli.Err();
        cli.Signal(SIGKILL);
        cli.Wait();
    }
    EXPECT_EQ(Number(Flash(kFlashBase + 0x10, 4)), 0x100u);
    const CliResult run = RunCli(Args({"write", hex, "--serial"}));
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(Number(Flash(kFlashBase + 0x10, 4)), 0x101u);
    EXPECT_EQ(FileNumber(), 0x102u);
}

// In continuous mode a number that cannot be counted on for the next chip
// ends the run before that chip is touched.
TEST_F(CliOutcomeTest, ContinuousModeStopsWhenTheNextNumberCannotBeTaken)
{
    WriteFile(settings, SerialSection);
    const std::string hex = HexFile("app.hex", kFlashBase, RandomBytes(1024, 13));
    CliProcess cli(Args({"write", hex, "--serial", "--continuous", "-b", "115200", "-q"}));
    ASSERT_TRUE(cli.WaitForOut([](const std::string& out) {
        return out.find("Please remove this programmed chip") != std::string::npos;
    })) << cli.Out() << cli.Err();
    // The lock cannot be had any more (root writes any file: the lock file
    // becomes a folder).
    std::filesystem::remove(settings + ".lock");
    std::filesystem::create_directory(settings + ".lock");
    // The next chip answers; its number cannot be taken, so it is left as it is.
    server.TakeChipAway(true);
    server.WithBootloader([](stm32sim::Bootloader& b) { b.Memory().Poke(kFlashBase, Bytes(16, 0x5A)); });
    server.TakeChipAway(false);
    EXPECT_EQ(cli.Wait(std::chrono::seconds(30)), 1) << cli.Out() << cli.Err();
    const auto lines = Lines(cli.Out());
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2].rfind("AutoIncrement: the settings file cannot be locked: ", 0), 0u) << cli.Out();
    EXPECT_EQ(lines.back(), "chips done: 1, failed: 0");
    EXPECT_EQ(FileNumber(), 0x101u);
    EXPECT_EQ(Flash(kFlashBase, 16), Bytes(16, 0x5A)) << "a chip without a number was erased";
}

// The prompt to swap chips is what the line waits on: a pipe and a quiet
// run show it while waiting, not once the next chip has come.
TEST_F(CliOutcomeTest, ThePromptToSwapChipsShowsWhileItIsWaitedOn)
{
    const std::string hex = HexFile("app.hex", kFlashBase, RandomBytes(1024, 11));
    CliProcess cli(Args({"write", hex, "--continuous", "-b", "115200", "-q"}));
    EXPECT_TRUE(cli.WaitForOut(
        [](const std::string& out) {
            return out.find("Please remove this programmed chip, and replace a new chip\n") != std::string::npos;
        },
        std::chrono::seconds(20)))
        << cli.Out() << cli.Err();
    cli.Signal(SIGINT);
    EXPECT_EQ(cli.Wait(), 130) << cli.Out() << cli.Err();
    EXPECT_NE(cli.Out().find("chips done: 1, failed: 0\n"), std::string::npos) << cli.Out();
    EXPECT_EQ(cli.Out().find('\r'), std::string::npos) << "a CR inside a line";
}

// In continuous mode a chip that fails is not erased again and again: it
// waits to be taken away, and the counts are chips, not attempts.
TEST_F(CliOutcomeTest, AFailedChipInContinuousModeWaitsToBeTakenAway)
{
    const std::string hex = HexFile("app.hex", kFlashBase, RandomBytes(1024, 12));
    // The RAM loader cannot be put into SRAM: every attempt on this chip fails.
    server.WithBootloader([](stm32sim::Bootloader& b) { b.NackCommand(stm32sim::kCmdWriteMemory, 0, 2); });
    CliProcess cli(Args({"write", hex, "--continuous", "-b", "115200", "--connect-timeout", "1"}));
    const std::string prompt = "This chip failed, please remove it and place a new chip\n";
    ASSERT_TRUE(cli.WaitForOut([&](const std::string& out) { return out.find(prompt) != std::string::npos; }))
        << cli.Out() << cli.Err();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const auto erases = [&] {
        std::size_t n = 0;
        const std::string out = cli.Out();
        for (auto at = out.find("FULL chip erase Ok!!!"); at != std::string::npos; at = out.find("FULL chip erase Ok!!!", at + 1))
            ++n;
        return n;
    };
    EXPECT_EQ(erases(), 1u) << "the failed chip was started again:\n" << cli.Out();
    server.TakeChipAway(true);
    // Gone; no chip comes within the connect time-out: told, and waited for again.
    EXPECT_TRUE(cli.WaitForOut([](const std::string& out) { return out.find("Timeout,Connect Failed\n") != std::string::npos; },
                               std::chrono::seconds(20)))
        << cli.Out();
    cli.Signal(SIGINT);
    EXPECT_EQ(cli.Wait(), 130) << cli.Out() << cli.Err();
    EXPECT_NE(cli.Out().find("chips done: 0, failed: 1\n"), std::string::npos) << cli.Out();
    EXPECT_EQ(erases(), 1u);
}

// Ctrl+C during a read: stopped at the next block, and neither the file
// nor its partial copy is left behind.
TEST_F(CliOutcomeTest, CtrlCDuringAReadLeavesNoFile)
{
    stm32sim::PtyServer slow(stm32sim::Bootloader(), stm32sim::PtyServerOptions{.pace = true, .bitsPerByte = 11});
    slow.Start();
    CliProcess cli({"-p", slow.SlavePath(), "--settings", settings, "--lang", "en", "-b", "115200", "read",
                    dir.File("out.bin")});
    const auto partial = [&] {
        for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
            if (entry.path().filename().string().rfind("out.bin", 0) == 0)
                return true;
        return false;
    };
    for (int poll = 0; poll < 600 && !partial(); ++poll)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(partial()) << cli.Out() << cli.Err();
    cli.Signal(SIGINT);
    EXPECT_EQ(cli.Wait(std::chrono::seconds(10)), 130) << cli.Out() << cli.Err();
    EXPECT_FALSE(partial()) << "a file was left behind";
    EXPECT_EQ(Lines(cli.Out()).back(), "Stopped") << cli.Out();
}

// A number whose block may have reached the chip is never given back: a
// chip refused after it, or stopped by SIGTERM after it, voids it (said in
// the last line and in the record), and the next chip gets the next one. A
// chip refused before the number's block gives it back.
TEST_F(CliOutcomeTest, ANumberThatReachedTheChipIsVoidAndNeverGivenOutAgain)
{
    const std::string hex = HexFile("app.hex", kFlashBase, RandomBytes(2048, 9));
    const std::string record = dir.File("line.jsonl");
    const struct {
        const char* address;  // of the number; the 3rd block (0x80-0xBF) is refused
        const char* last;     // the run's last line
        std::uint32_t file;   // the file's number after it
    } cases[] = {
        {"0x08000010", "AutoIncrement: number 0x00000100 void (sent to the chip, then the chip failed at write); "
                       "it is never given out again", 0x101},
        {"0x08000400", "AutoIncrement: number 0x100 not used, given back", 0x100},
    };
    for (const auto& c : cases) {
        WriteFile(settings, "[fmSerialNoSetting]\ncbUseID=1\nmedAddress=" + std::string(c.address)
                                + "\nmedLength=4\nmedInit=0x100\nmedIncLen=1\n");
        std::filesystem::remove(record);
        server.WithBootloader([](stm32sim::Bootloader& b) { b.NackCommand(stm32sim::kCmdWriteMemory, 3, 2); });
        const CliResult run = RunCli(Args({"write", hex, "--serial", "--record", record}));
        server.WithBootloader([](stm32sim::Bootloader& b) { b.ClearFaults(); });
        EXPECT_EQ(run.status, 1) << run.out << run.err;
        EXPECT_EQ(Lines(run.out).back(), c.last) << run.out;
        EXPECT_EQ(FileNumber(), c.file);
        const std::string kept = ReadText(record);
        if (c.file == 0x101) {
            EXPECT_EQ(Flash(kFlashBase + 0x10, 4), (Bytes{0x00, 0x01, 0x00, 0x00})) << "the chip holds the number";
            EXPECT_NE(kept.find("\"serial_number\":{\"value\":\"0x00000100\""), std::string::npos) << kept;
            EXPECT_NE(kept.find("\"void\":true"), std::string::npos) << kept;
            // The next chip gets the next number.
            ASSERT_EQ(RunCli(Args({"write", hex, "--serial"})).status, 0);
            EXPECT_EQ(Flash(kFlashBase + 0x10, 4), (Bytes{0x01, 0x01, 0x00, 0x00}));
        } else {
            EXPECT_NE(kept.find("\"serial_number\":null"), std::string::npos) << kept;
        }
    }
}

// SIGTERM in the middle of the write, after the number's block: the number
// is void, the file never goes back, and nothing more is written.
TEST_F(CliOutcomeTest, SigtermAfterTheNumbersBlockVoidsItAndStopsAtTheNextBlock)
{
    WriteFile(settings, SerialSection);
    stm32sim::PtyServer slow(stm32sim::Bootloader(), stm32sim::PtyServerOptions{.pace = true, .bitsPerByte = 11});
    slow.Start();
    const Bytes data = RandomBytes(40 * 1024, 10);
    const std::string large = HexFile("large.hex", kFlashBase, data);
    CliProcess cli({"-p", slow.SlavePath(), "--settings", settings, "--lang", "en", "-b", "115200", "write", large,
                    "--serial"});
    // Stopped once the first blocks are in.
    const Bytes first(data.begin() + 0x40, data.begin() + 0x100);
    for (int poll = 0; poll < 600 && Flash(slow, kFlashBase + 0x40, 0xC0) != first; ++poll)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_EQ(Flash(slow, kFlashBase + 0x40, 0xC0), first) << cli.Out() << cli.Err();
    cli.Signal(SIGTERM);
    EXPECT_EQ(cli.Wait(std::chrono::seconds(10)), 143) << cli.Out() << cli.Err();
    EXPECT_EQ(Lines(cli.Out()).back(), "AutoIncrement: number 0x00000100 void (sent to the chip, then the chip was "
                                       "stopped); it is never given out again")
        << cli.Out();
    EXPECT_EQ(FileNumber(), 0x101u);
    EXPECT_EQ(Flash(slow, kFlashBase + 0x10, 4), (Bytes{0x00, 0x01, 0x00, 0x00}));
    const Bytes end = Flash(slow, kFlashBase + static_cast<std::uint32_t>(data.size()) - 1024, 1024);
    EXPECT_EQ(end, Bytes(1024, 0xFF)) << "written on after the stop";
}

// The number's bytes hold only so many numbers: the last ones are said, and
// a run past them is refused before any chip is touched (no wrap round).
TEST_F(CliOutcomeTest, ARangeUsedUpIsRefusedBeforeAnyChipIsTouched)
{
    WriteFile(settings, "[fmSerialNoSetting]\ncbUseID=1\nmedAddress=0x08000010\nmedLength=2\nmedInit=0xFFFE\n"
                        "medIncLen=1\n");
    const std::string hex = HexFile("app.hex", kFlashBase, RandomBytes(1024, 14));
    for (const std::uint32_t number : {0xFFFEu, 0xFFFFu}) {
        const CliResult run = RunCli(Args({"write", hex, "--serial"}));
        ASSERT_EQ(run.status, 0) << run.out << run.err;
        EXPECT_EQ(Flash(kFlashBase + 0x10, 2), (Bytes{static_cast<std::uint8_t>(number), 0xFF}));
        if (number == 0xFFFF) {
            EXPECT_NE(run.out.find("is the last number of the range; the next chip is refused"), std::string::npos)
                << run.out;
        }
    }
    server.WithBootloader([](stm32sim::Bootloader& b) { b.Memory().Poke(kFlashBase + 0x1F000, Bytes(16, 0x00)); });
    const CliResult refused = RunCli(Args({"write", hex, "--serial"}));
    EXPECT_EQ(refused.status, 2) << refused.out << refused.err;
    EXPECT_NE(refused.err.find("AutoIncrement: the range is used up: 0x10000 does not fit 2 bytes (the largest is "
                               "0xFFFF)"),
              std::string::npos)
        << refused.err;
    EXPECT_EQ(Flash(kFlashBase + 0x1F000, 16), Bytes(16, 0x00)) << "erased";
    EXPECT_EQ(FileNumber(), 0x10000u);
}

// No number is taken before the chip answers: a fixture without a chip, in
// one run or waiting in --continuous until Ctrl+C, leaves the file alone.
TEST_F(CliOutcomeTest, AFixtureWithoutAChipTakesNoNumber)
{
    WriteFile(settings, SerialSection);
    const std::string hex = HexFile("app.hex", kFlashBase, RandomBytes(1024, 15));
    server.TakeChipAway(true);
    const CliResult run = RunCli(Args({"write", hex, "--serial", "--connect-timeout", "1"}));
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    EXPECT_EQ(run.out.find("AutoIncrement"), std::string::npos) << run.out;
    EXPECT_EQ(FileNumber(), 0x100u);

    CliProcess cli(Args({"write", hex, "--serial", "--continuous", "--connect-timeout", "1"}));
    ASSERT_TRUE(cli.WaitForOut([](const std::string& out) { return out.find("Connectting") != std::string::npos; }))
        << cli.Out() << cli.Err();
    cli.Signal(SIGINT);
    cli.Wait(std::chrono::seconds(30));
    EXPECT_EQ(cli.Out().find("AutoIncrement"), std::string::npos) << cli.Out();
    EXPECT_EQ(FileNumber(), 0x100u);
}

// Another process holds the settings file's lock: the run says who after a
// second, without erasing the chip, and Ctrl+C ends the wait at once.
TEST_F(CliOutcomeTest, ALockHeldByAnotherProcessIsWaitedForUntilCtrlC)
{
    WriteFile(settings, SerialSection);
    const std::string hex = HexFile("app.hex", kFlashBase, RandomBytes(1024, 16));
    std::optional<brimvo::SettingsFileLock> held(std::in_place, settings);
    CliProcess cli(Args({"write", hex, "--serial"}));
    const std::string holder = "held by process " + std::to_string(getpid());
    ASSERT_TRUE(cli.WaitForOut([&](const std::string& out) { return out.find(holder) != std::string::npos; }))
        << cli.Out() << cli.Err();
    cli.Signal(SIGINT);
    EXPECT_EQ(cli.Wait(std::chrono::seconds(10)), 130) << cli.Out() << cli.Err();
    held.reset();
    EXPECT_EQ(Flash(kFlashBase + 0x1F000, 16), Bytes(16, 0x00)) << "erased without a number";
    EXPECT_EQ(FileNumber(), 0x100u);
}

// A chip whose start is refused after its write holds its number but is
// not done: the last line says the number is void and why, never that it
// went well.
TEST_F(CliOutcomeTest, ARefusedGoEndsWithTheVoidNumberNotWithSuccess)
{
    WriteFile(settings, SerialSection);
    const std::string hex = HexFile("app.hex", kFlashBase, RandomBytes(1024, 17));
    server.WithBootloader([](stm32sim::Bootloader& b) { b.NackCommand(stm32sim::kCmdGo, 0, 0); });
    const CliResult run = RunCli(Args({"write", hex, "--serial", "--go"}));
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    EXPECT_EQ(run.out.find("ISP Ok,Auto Increment To:"), std::string::npos) << run.out;
    EXPECT_EQ(Lines(run.out).back(), "AutoIncrement: number 0x00000100 void (sent to the chip, then the chip failed at "
                                     "go); it is never given out again")
        << run.out;
    EXPECT_EQ(FileNumber(), 0x101u);
}

}  // namespace
}  // namespace clitest
