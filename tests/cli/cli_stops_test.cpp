// What a line sees when chips fail and people stop runs: in continuous mode
// a failed chip (one gone silent included) is waited out by its unique ID
// and never erased again, the counts are chips; Ctrl+C and SIGTERM end every
// wait loop at its next step with nothing more sent to the chip; the last
// line says what the job came to. Erases are counted by the simulated chip
// itself, not from our lines.

#include "CliProcess.h"

#include "Bootloader.h"
#include "IspPtyServer.h"
#include "IspTarget.h"
#include "LoaderFirmware.h"
#include "PtyServer.h"

#include "TestFiles.h"
#include "WaitFor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>

namespace clitest {
namespace {

using namespace testsupport;
using stm32sim::kFlashBase;

const std::string kComplete = "Brimvo:Mission Complete,Anything Ok!!!";
const std::string kFailedPrompt = "This chip failed, please remove it and place a new chip";
const std::string kDonePrompt = "Please remove this programmed chip, and replace a new chip";

bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

std::string HexOf(const TempFolder& dir, const std::string& name, std::uint32_t address, const Bytes& data)
{
    WriteFile(dir.File(name + ".bin"), data);
    const ShellResult made = Shell("srec_cat " + dir.File(name + ".bin") + " -binary -offset " + std::to_string(address)
                                   + " -o " + dir.File(name) + " -intel");
    EXPECT_EQ(made.status, 0) << made.output;
    return dir.File(name);
}

class CliStopsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(access("/usr/bin/srec_cat", X_OK), 0) << "srec_cat is not installed (scripts/bootstrap installs it)";
    }

    std::vector<std::string> Args(const std::string& port, std::vector<std::string> more) const
    {
        std::vector<std::string> args = {"-p", port, "--settings", dir.File("brimvoConfig.ini"), "--lang", "en"};
        args.insert(args.end(), more.begin(), more.end());
        return args;
    }

    static int FullErases(stm32sim::PtyServer& chip)
    {
        return chip.WithBootloader([](stm32sim::Bootloader& b) { return b.Memory().FullErases(); });
    }

    static Bytes Flash(stm32sim::PtyServer& chip, std::size_t count)
    {
        return chip.WithBootloader([&](stm32sim::Bootloader& b) { return b.Memory().Peek(kFlashBase, count); });
    }

    // Another chip put into the fixture: a unique ID of its own, flash blank.
    static void PutInANewChip(stm32sim::PtyServer& chip)
    {
        chip.WithBootloader([](stm32sim::Bootloader& b) { b = stm32sim::Bootloader(); });
        chip.TakeChipAway(false);
    }

    TempFolder dir;
};

// A chip whose RAM loader dies after GO (a defective SRAM cell) goes silent:
// it looks like an empty fixture until the next reset brings its boot loader
// back, and then it is known by its ID and waited out, for as long as it
// stays, without another erase. Swapped for another chip, the next one is
// programmed; the counts are chips.
TEST_F(CliStopsTest, AChipGoneSilentIsWaitedOutByItsIdAndNeverErasedAgain)
{
    stm32sim::PtyServer server;
    server.Start();
    server.WithBootloader(
        [](stm32sim::Bootloader& b) { b.Memory().SetStuckSramByte(stm32sim::kRamLoaderAddress + 0x40); });
    const Bytes data = RandomBytes(2048, 31);
    const std::string hex = HexOf(dir, "app.hex", kFlashBase, data);
    CliProcess cli(Args(server.SlavePath(), {"write", hex, "--continuous", "-b", "115200", "--connect-timeout", "2"}),
                   true);
    ASSERT_TRUE(cli.WaitForOut([](const std::string& out) { return Contains(out, kFailedPrompt + "\n"); }))
        << cli.Out() << cli.Err();
    EXPECT_TRUE(Contains(cli.Out(), "Error rised when init_connect")) << cli.Out();
    // The terminal shows the time waited, going on.
    ASSERT_TRUE(cli.WaitForErr([](const std::string& err) { return Contains(err, "Waited 4 s"); })) << cli.Err();
    EXPECT_EQ(FullErases(server), 1) << cli.Out();

    // Swapped at once, with no empty fixture in between.
    server.TakeChipAway(true);
    PutInANewChip(server);
    ASSERT_TRUE(cli.WaitForOut([](const std::string& out) { return Contains(out, kDonePrompt + "\n"); }))
        << cli.Out();
    EXPECT_EQ(Flash(server, data.size()), data);
    EXPECT_EQ(FullErases(server), 1);
    cli.Signal(SIGINT);
    EXPECT_EQ(cli.Wait(), 130) << cli.Out() << cli.Err();
    EXPECT_TRUE(Contains(cli.Out(), "chips done: 1, failed: 1\n")) << cli.Out();
}

// Ctrl+C and SIGTERM while a failed chip stays in the fixture end the wait
// at once: no erase, the status of the signal, the counts unchanged.
TEST_F(CliStopsTest, AStopEndsTheWaitForAFailedChip)
{
    const std::pair<int, int> signals[] = {{SIGINT, 130}, {SIGTERM, 143}};
    for (const auto& [signal, status] : signals) {
        stm32sim::PtyServer server;
        server.Start();
        // The RAM loader cannot be put into SRAM: the chip fails and stays.
        server.WithBootloader([](stm32sim::Bootloader& b) { b.NackCommand(stm32sim::kCmdWriteMemory, 0, 2); });
        const std::string hex = HexOf(dir, "app.hex", kFlashBase, RandomBytes(1024, 32));
        CliProcess cli(Args(server.SlavePath(), {"write", hex, "--continuous", "-b", "115200"}), true);
        ASSERT_TRUE(cli.WaitForErr([](const std::string& err) { return Contains(err, "Waited 2 s"); }))
            << cli.Out() << cli.Err();
        cli.Signal(signal);
        EXPECT_EQ(cli.Wait(std::chrono::seconds(30)), status) << cli.Out() << cli.Err();
        EXPECT_EQ(FullErases(server), 1) << cli.Out();
        EXPECT_TRUE(Contains(cli.Out(), "chips done: 0, failed: 1\n")) << cli.Out();
    }
}

// Ctrl+C while a chip is being written in continuous mode: the chip is
// stopped, not failed, and said so; nothing more reaches its flash.
TEST_F(CliStopsTest, AChipStoppedInTheMiddleOfContinuousProgrammingIsNoFailedChip)
{
    stm32sim::PtyServer server(stm32sim::Bootloader(), stm32sim::PtyServerOptions{.pace = true, .bitsPerByte = 11});
    server.Start();
    const Bytes data = RandomBytes(40 * 1024, 37);
    const std::string hex = HexOf(dir, "large.hex", kFlashBase, data);
    CliProcess cli(Args(server.SlavePath(), {"write", hex, "--continuous", "-b", "115200"}));
    const Bytes first(data.begin(), data.begin() + 0x400);
    WaitFor([&] { return Flash(server, 0x400) == first; }, std::chrono::seconds(30));
    ASSERT_EQ(Flash(server, 0x400), first) << cli.Out() << cli.Err();
    cli.Signal(SIGINT);
    EXPECT_EQ(cli.Wait(std::chrono::seconds(30)), 130) << cli.Out() << cli.Err();
    EXPECT_TRUE(Contains(cli.Out(), "Stopped\nchips done: 0, failed: 0, one stopped in the middle\n")) << cli.Out();
    const Bytes end = server.WithBootloader(
        [&](stm32sim::Bootloader& b) { return b.Memory().Peek(kFlashBase + 39 * 1024, 1024); });
    EXPECT_EQ(end, Bytes(1024, 0xFF)) << "written on after the stop";
}

// The RAM loader answers the handshake but not at the job's speed (the
// chip's clock is off): Ctrl+C or SIGTERM inside its confirmation ends the
// job there, as stopped; not one block reaches the flash.
TEST_F(CliStopsTest, AStopInsideTheRamLoadersConfirmationIsAStop)
{
    const std::pair<int, int> signals[] = {{SIGINT, 130}, {SIGTERM, 143}};
    for (const auto& [signal, status] : signals) {
        stm32sim::PtyServer server;
        server.Start();
        server.SetClockOff(true);
        const std::string hex = HexOf(dir, "app.hex", kFlashBase, RandomBytes(1024, 33));
        CliProcess cli(Args(server.SlavePath(), {"write", hex, "--ram-loader", "-b", "115200"}), true);
        ASSERT_TRUE(cli.WaitForErr([](const std::string& err) { return Contains(err, "Confirm Connect RamIsp..."); }))
            << cli.Out() << cli.Err();
        cli.Signal(signal);
        EXPECT_EQ(cli.Wait(std::chrono::seconds(30)), status) << cli.Out() << cli.Err();
        ASSERT_FALSE(Lines(cli.Out()).empty());
        EXPECT_EQ(Lines(cli.Out()).back(), "Connecting RamIsp Stoped...") << cli.Out();
        EXPECT_EQ(Flash(server, 1024), Bytes(1024, 0xFF));
    }
}

// The IAP loader's connect on a chip that has none (it boots into a silent
// program): Ctrl+C ends it at its next attempt.
TEST_F(CliStopsTest, AStopEndsTheIapConnect)
{
    stm32sim::PtyServer server(stm32sim::Bootloader(), stm32sim::PtyServerOptions{.bootFromFlash = true});
    server.Start();
    const std::string hex = HexOf(dir, "app.hex", kFlashBase, RandomBytes(0x2000, 34));
    CliProcess cli(Args(server.SlavePath(), {"iap-write", hex}), true);
    ASSERT_TRUE(cli.WaitForErr([](const std::string& err) { return Contains(err, "IAP Connecting...3"); }))
        << cli.Out() << cli.Err();
    cli.Signal(SIGINT);
    EXPECT_EQ(cli.Wait(std::chrono::seconds(30)), 130) << cli.Out() << cli.Err();
    EXPECT_EQ(Lines(cli.Out()).back(), "Connecting IAP Stoped...") << cli.Out();
}

// The LPC loops: Ctrl+C while the chip erases (each sector takes its time)
// ends the job once that erase is answered; no erase, write or copy to
// flash is sent after it.
TEST_F(CliStopsTest, AStopEndsTheLpcLoopsWithNothingSentAfterIt)
{
    struct Case {
        std::vector<std::string> command;
        std::string erasing;  // the erase command under way when stopped
    };
    const Bytes data = RandomBytes(20 * 1024, 35);
    const std::string hex = HexOf(dir, "lpc.hex", 0, data);
    const Case cases[] = {
        {{"lpc-erase"}, "E 0 16"},
        {{"lpc-write", hex, "--erase-as-needed"}, "E 1 1"},
        {{"lpc-write", hex, "--erase-all"}, "E 0 16"},
    };
    for (const Case& c : cases) {
        lpc2000sim::IspPtyServer server{lpc2000sim::IspTarget(*lpc2000sim::FindPart("LPC2129"))};
        server.SetSectorEraseTime(std::chrono::milliseconds(100));
        server.Start();
        const auto commands = [&] {
            return server.WithTarget([](lpc2000sim::IspTarget& t) { return t.Commands(); });
        };
        std::vector<std::string> args = {"--crystal", "14746", "-b", "115200"};
        args.insert(args.end(), c.command.begin(), c.command.end());
        CliProcess cli(Args(server.SlavePath(), args));
        const auto erasing = [&] {
            const auto sent = commands();
            return !sent.empty() && sent.back() == c.erasing;
        };
        WaitFor(erasing, std::chrono::seconds(30));
        ASSERT_TRUE(erasing()) << c.command[0] << "\n" << cli.Out() << cli.Err();
        const std::size_t sentWhenStopped = commands().size();
        cli.Signal(SIGINT);
        EXPECT_EQ(cli.Wait(std::chrono::seconds(30)), 130) << cli.Out() << cli.Err();
        EXPECT_EQ(commands().size(), sentWhenStopped) << c.command[0] << ": " << commands().back();
        EXPECT_EQ(Lines(cli.Out()).back(), "Stopped") << cli.Out();
    }
}

// The last line names what the job came to: an erase whose option bytes
// are refused ends on that, and never says it is complete.
TEST_F(CliStopsTest, AnEraseWhoseOptionBytesFailNeverSaysItIsComplete)
{
    stm32sim::PtyServer server;
    server.Start();
    server.WithBootloader([](stm32sim::Bootloader& b) { b.NackCommand(stm32sim::kCmdWriteMemory, 0, 1); });
    const CliResult run = RunCli(Args(server.SlavePath(), {"erase"}));
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    EXPECT_EQ(Lines(run.out).back(), "Write Option Bytes Failed") << run.out;
    EXPECT_FALSE(Contains(run.out, kComplete)) << run.out;
}

// A chip whose record cannot be written (the file may grow no further) is
// not done: its last line says why, never that everything went well.
TEST_F(CliStopsTest, AChipWhoseRecordCannotBeWrittenNeverEndsOnTheCompletionLine)
{
    stm32sim::PtyServer server;
    server.Start();
    const std::string hex = HexOf(dir, "app.hex", kFlashBase, RandomBytes(1024, 36));
    const std::string record = dir.File("line.jsonl");
    WriteFile(record, Bytes(1024, '\n'));
    // At most 512 bytes per file, and the signal for more ignored: a write
    // past it fails (EFBIG) as on a full disk.
    std::string command = "(trap '' XFSZ; ulimit -f 1; exec '" BRIMVO_CLI "'";
    for (const std::string& arg : Args(server.SlavePath(), {"write", hex, "--record", record}))
        command += " '" + arg + "'";
    const ShellResult run = Shell(command + " 2>/dev/null)");
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_FALSE(Contains(run.output, kComplete)) << run.output;
    ASSERT_FALSE(Lines(run.output).empty());
    EXPECT_TRUE(Lines(run.output).back().starts_with("brimvo-cli: ")) << run.output;
}

}  // namespace
}  // namespace clitest
