// brimvo-cli against the simulated STM32 boot loader on a pseudo-terminal,
// as a user runs it: the real executable, real arguments, its output and its
// exit status; srec_cat makes the files and stm32flash does the same jobs on
// the same kind of chip.

#include "CliProcess.h"

#include "Bootloader.h"
#include "LoaderImages.h"
#include "PtyServer.h"
#include "SerialNumbers.h"
#include "Stm32F1PtyServer.h"

#include "TestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <termios.h>
#include <unistd.h>

namespace clitest {
namespace {

using namespace testsupport;
using stm32sim::kFlashBase;

// The last line each successful job prints on standard output; the tests compare the final output
// line to it or count how often it appears.
const std::string kComplete = "Brimvo:Mission Complete,Anything Ok!!!";

// The search resumes one character after each match, so overlapping matches count, e.g.
// Count("aaa", "aa") is 2. The continuous-mode test uses it to tell how many chips have reached a
// stage.
std::size_t Count(const std::string& text, const std::string& part)
{
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// Each test gets a fresh temporary folder, a settings path inside it, and a simulated boot loader
// on a pseudo-terminal that SetUp starts before the test body runs.
class CliStm32Test : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The check comes before the server starts, so a missing srec_cat fails the test at once.
        // HexFile and the reference image both depend on srec_cat.
        ASSERT_EQ(access("/usr/bin/srec_cat", X_OK), 0) << "srec_cat is not installed (scripts/bootstrap installs it)";
        server.Start();
    }

    std::vector<std::string> Args(std::vector<std::string> more) const
    {
        // Every run talks to the fixture's port and uses the test's own settings file. English is
        // forced so the output strings matched below stay fixed. Extra arguments follow these.
        std::vector<std::string> args = {"-p", server.SlavePath(), "--settings", settings, "--lang", "en"};
        args.insert(args.end(), more.begin(), more.end());
        return args;
    }

    // bytes at address, as an Intel HEX file made by srec_cat.
    std::string HexFile(const std::string& name, std::uint32_t address, const Bytes& bytes) const
    {
        return SrecCatHexFile(dir, name, address, bytes);
    }

    // Reads the simulated chip's memory through its boot loader object, not over the serial line,
    // so the result does not depend on the CLI's own read.
    Bytes Flash(stm32sim::PtyServer& chip, std::uint32_t address, std::size_t count)
    {
        return chip.WithBootloader([&](stm32sim::Bootloader& b) { return b.Memory().Peek(address, count); });
    }
    Bytes Flash(std::uint32_t address, std::size_t count) { return Flash(server, address, count); }

    TempFolder dir;
    // Declared after dir because members are built in declaration order, so dir exists when File
    // is called.
    std::string settings = dir.File("brimvoConfig.ini");
    stm32sim::PtyServer server;
};

TEST_F(CliStm32Test, WriteVerifyGoThenReadBackEqualsSrecCatsImageOfTheFile)
{
    const Bytes data = RandomBytes(10001, 1);
    const std::string hex = HexFile("image.hex", kFlashBase, data);

    CliResult run = RunCli(Args({"write", hex, "--verify", "--go"}));
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    const auto lines = Lines(run.out);
    EXPECT_EQ(lines.back(), kComplete);
    // With --go the CLI must report a jump to the flash base, and the simulator's recorded go
    // address must agree.
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Go from 08000000 Ok"), lines.end()) << run.out;
    EXPECT_EQ(Flash(kFlashBase, data.size()), data);
    EXPECT_EQ(server.WithBootloader([](stm32sim::Bootloader& b) { return b.GoAddress(); }), kFlashBase);
    // RunCli gives the program no terminal here, so no '[' of a progress bar may appear on
    // standard error.
    EXPECT_EQ(run.err.find('['), std::string::npos) << "no progress bar off a terminal: " << run.err;

    // Options stand after the command as well as before it.
    run = RunCli({"read", dir.File("out.bin"), "-p", server.SlavePath(), "--settings", settings, "--lang", "en"});
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(Lines(run.out).back(), kComplete);
    // The reference fills 0x08000000 to 0x08020000 (128 KB) with 0xFF and shifts it to offset 0.
    // That matches an erased 128 KB flash holding the image, which a read with no address or
    // length must reproduce exactly.
    const ShellResult reference = Shell("srec_cat " + hex + " -intel -fill 0xFF 0x08000000 0x08020000 -offset -0x08000000 -o "
                                        + dir.File("reference.bin") + " -binary");
    ASSERT_EQ(reference.status, 0) << reference.output;
    EXPECT_EQ(ReadFile(dir.File("out.bin")), ReadFile(dir.File("reference.bin")));

    // 0x08000100 is 256 bytes into the image, so the file must hold data[256..556).
    run = RunCli(Args({"read", dir.File("part.bin"), "--address", "0x08000100", "--length", "300"}));
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(ReadFile(dir.File("part.bin")), Bytes(data.begin() + 0x100, data.begin() + 0x100 + 300));
    // The partial read must not leave a file named part.bin.whole beside its output.
    EXPECT_FALSE(std::filesystem::exists(dir.File("part.bin.whole") ));
}

TEST_F(CliStm32Test, Stm32flashDoesTheSameJobsWithTheSameResult)
{
    ASSERT_EQ(access("/usr/bin/stm32flash", X_OK), 0) << "stm32flash is not installed (scripts/bootstrap installs it)";
    // A second blank simulated chip for stm32flash, so each tool programs its own chip and the two
    // full 128 KB contents can be compared.
    stm32sim::PtyServer other;
    other.Start();
    const std::string hex = HexFile("image.hex", kFlashBase, RandomBytes(6000, 2));

    const CliResult run = RunCli(Args({"write", hex, "--verify"}));
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    const ShellResult flashed =
        Shell("timeout 60 /usr/bin/stm32flash -b 115200 -m 8n1 -w " + hex + " -v " + other.SlavePath());
    ASSERT_EQ(flashed.status, 0) << flashed.output;
    EXPECT_EQ(Flash(kFlashBase, 128 * 1024), Flash(other, kFlashBase, 128 * 1024));

    // Both read the same chip into the same file.
    ASSERT_EQ(RunCli(Args({"read", dir.File("ours.bin")})).status, 0);
    // Both tools read the same chip, server, which brimvo-cli wrote, so only the readers differ.
    const ShellResult read =
        Shell("timeout 60 /usr/bin/stm32flash -b 115200 -m 8n1 -r " + dir.File("theirs.bin") + " " + server.SlavePath());
    ASSERT_EQ(read.status, 0) << read.output;
    EXPECT_EQ(ReadFile(dir.File("ours.bin")), ReadFile(dir.File("theirs.bin")));

    // Both erase what they wrote.
    ASSERT_EQ(RunCli(Args({"erase"})).status, 0);
    const ShellResult erased = Shell("timeout 60 /usr/bin/stm32flash -b 115200 -m 8n1 -o " + other.SlavePath());
    ASSERT_EQ(erased.status, 0) << erased.output;
    EXPECT_EQ(Flash(kFlashBase, 128 * 1024), Flash(other, kFlashBase, 128 * 1024));
    // After both erases, the chips must match each other and also be all 0xFF over 128 KB.
    EXPECT_EQ(Flash(kFlashBase, 128 * 1024), Bytes(128 * 1024, 0xFF));
}

TEST_F(CliStm32Test, EraseLeavesTheFlashBlank)
{
    // Zeroes the first 64 bytes and the last 64 bytes (from 0x0801FFC0) of the 128 KB flash. An
    // erase that skipped either end would leave zeros behind.
    server.WithBootloader([](stm32sim::Bootloader& b) {
        b.Memory().Poke(kFlashBase, Bytes(64, 0x00));
        b.Memory().Poke(kFlashBase + 128 * 1024 - 64, Bytes(64, 0x00));
    });
    const CliResult run = RunCli(Args({"erase"}));
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    const Bytes flash = Flash(kFlashBase, 128 * 1024);
    EXPECT_TRUE(std::all_of(flash.begin(), flash.end(), [](auto b) { return b == 0xFF; }));
}

TEST_F(CliStm32Test, AWriteRefusedInTheMiddleFailsWithoutTheSuccessLine)
{
    // Has the simulator refuse write-memory commands as NackCommand's arguments set, while the
    // 4096-byte image is being written.
    server.WithBootloader([](stm32sim::Bootloader& b) { b.NackCommand(stm32sim::kCmdWriteMemory, 3, 2); });
    const std::string hex = HexFile("image.hex", kFlashBase, RandomBytes(4096, 3));
    const CliResult run = RunCli(Args({"write", hex, "--verify"}));
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    EXPECT_EQ(run.out.find(kComplete), std::string::npos) << run.out;
    // rfind with position 0 returning 0 is a starts-with test: the last output line must begin
    // with the error prefix.
    EXPECT_EQ(Lines(run.out).back().rfind("Error rised @", 0), 0u) << run.out;
}

TEST_F(CliStm32Test, InfoPrintsTheChipsIdentity)
{
    const CliResult run = RunCli(Args({"info"}));
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    // Each expected string ends in a newline, so a longer value printed after the same prefix
    // would not match.
    EXPECT_NE(run.out.find("PID:00000410\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("FLASH ROM size:128KB\n"), std::string::npos) << run.out;
}

TEST_F(CliStm32Test, TheRamLoaderWritesAndChecksTheDigest)
{
    const Bytes data = RandomBytes(20000, 4);
    const std::string hex = HexFile("image.hex", kFlashBase, data);
    // The RAM loader path confirms its writes with a checksum line instead of --verify.
    const CliResult run = RunCli(Args({"write", hex, "--ram-loader", "-b", "115200"}));
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("Verify CheckSum Ok!!!"), std::string::npos) << run.out;
    EXPECT_EQ(Flash(kFlashBase, data.size()), data);
}

TEST_F(CliStm32Test, BurnIapThenWriteThroughIt)
{
    const std::string first = HexFile("first.hex", kFlashBase, RandomBytes(0x1800, 5));
    CliResult run = RunCli(Args({"burn-iap", first}));
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    const auto loader = brimvo::IapLoaderImage();
    // The comparison skips the first 160 bytes, so flash may differ from the loader image there
    // without failing the test.
    EXPECT_TRUE(std::equal(loader.begin() + 160, loader.end(), Flash(kFlashBase, loader.size()).begin() + 160));

    // After a reset with boot-from-flash, the chip runs what burn-iap left in flash, and iap-write
    // talks to that.
    server.SetBootFromFlash(true);
    server.Reset();
    const Bytes application = RandomBytes(0x2000, 6);
    // The application goes 0x1000 bytes (4 KB) above the flash base.
    const std::string second = HexFile("second.hex", kFlashBase + 0x1000, application);
    run = RunCli(Args({"iap-write", second}));
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(Lines(run.out).back(), kComplete);
    EXPECT_EQ(Flash(kFlashBase + 0x1000, application.size()), application);

    // Another password than the one burnt: refused, nothing written.
    const std::string third = HexFile("third.hex", kFlashBase + 0x1000, RandomBytes(0x800, 7));
    // The password in this file differs from the one burnt. Afterwards the flash at 0x08001000
    // must still hold the previous application.
    WriteFile(dir.File("password"), std::string("not the one\n"));
    run = RunCli(Args({"iap-write", third, "--iap-password-file", dir.File("password")}));
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    EXPECT_EQ(Flash(kFlashBase + 0x1000, application.size()), application);
}

// The RAM loader's own image, executed instruction by instruction on the
// STM32F1 model behind a pseudo-terminal, programs the flash.
TEST_F(CliStm32Test, TheRamLoaderOnTheStm32F1Model)
{
    // A separate server backed by the instruction-level model. The options are spelled out because
    // Args names the fixture's server.
    chipmodel::Stm32F1PtyServer chip(stm32sim::MediumDensityPart());
    chip.Start();
    const Bytes data = RandomBytes(6000, 10);
    const std::string hex = HexFile("image.hex", kFlashBase, data);
    const CliResult run = RunCli({"-p", chip.SlavePath(), "--settings", settings, "--lang", "en", "write", hex,
                                  "--ram-loader", "-b", "115200"});
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("Verify CheckSum Ok!!!"), std::string::npos) << run.out;
    EXPECT_EQ(chip.WithModel([&](chipmodel::Stm32F1Model& m) { return m.Read(kFlashBase, data.size()); }), data);
    // An empty Fault string is required after the loader has run on the model.
    EXPECT_EQ(chip.WithModel([](chipmodel::Stm32F1Model& m) { return m.Fault(); }), "");
}

// Three chips one after the other, each stamped with its own number; the
// settings file is counted on by three. Standard error is a terminal, where
// the progress bar and the line being waited on show.
TEST_F(CliStm32Test, SerialNumbersOverThreeChipsInContinuousMode)
{
    // The number lives at 0x08000010, 4 bytes, starting at 0x100 and rising by 1. The expected
    // bytes below show it stored low byte first.
    WriteFile(settings, "[fmSerialNoSetting]\ncbUseID=1\nmedAddress=0x08000010\nmedLength=4\nmedInit=0x100\n"
                        "medIncLen=1\nrgEndian=0\nrgSnInFlashOrEeprom=0\ncbSerialNoFormat=0\n");
    const Bytes data = RandomBytes(3000, 8);
    const std::string hex = HexFile("image.hex", kFlashBase, data);
    // The second argument gives the process a terminal, where the progress bar and the waited-on
    // line appear.
    CliProcess cli(Args({"write", hex, "--serial", "--continuous", "-b", "115200"}), true);
    const std::string remove = "Please remove this programmed chip";
    for (std::uint8_t chip = 0; chip < 3; ++chip) {
        // Waits until the remove prompt has appeared chip+1 times, meaning this chip has been
        // programmed.
        ASSERT_TRUE(cli.WaitForErr([&](const std::string& err) { return Count(err, remove) > chip; }))
            << cli.Out() << cli.Err();
        Bytes expected = data;
        // Chip 0 gets 0x100 as 00 01 00 00, chip 1 gets 01 01 00 00 and chip 2 gets 02 01 00 00,
        // at image offset 0x10.
        const Bytes number = {chip, 0x01, 0x00, 0x00};
        std::copy(number.begin(), number.end(), expected.begin() + 0x10);
        EXPECT_EQ(Flash(kFlashBase, data.size()), expected) << "chip " << int(chip);
        // After the third chip the loop leaves it in place, so the CLI stays waiting until SIGINT
        // ends it.
        if (chip == 2)
            break;
        // Taking the chip away lets the CLI finish this chip and print the completion line.
        // Waiting for that line before erasing keeps the blank chip from showing up mid-job.
        server.TakeChipAway(true);
        ASSERT_TRUE(cli.WaitForOut([&](const std::string& out) { return Count(out, kComplete) > chip; }))
            << cli.Out();
        // The next chip is a blank one.
        server.WithBootloader([](stm32sim::Bootloader& b) { b.Memory().EraseAllPages(); });
        server.TakeChipAway(false);
    }
    cli.Signal(SIGINT);
    // 130 is 128 plus SIGINT's number 2, the usual status for an interrupted process.
    EXPECT_EQ(cli.Wait(), 130) << cli.Out() << cli.Err();
    EXPECT_EQ(Count(cli.Out(), kComplete), 3u) << cli.Out();
    EXPECT_NE(cli.Out().find("chips done: 3, failed: 0\n"), std::string::npos) << cli.Out();
    EXPECT_NE(cli.Err().find("] 100% "), std::string::npos) << "the progress bar";

    const std::string kept = ReadText(settings);
    const auto at = kept.find("medInit=");
    ASSERT_NE(at, std::string::npos) << kept;
    // Extracts the text after "medInit=" (8 characters) up to the end of the line. After three
    // chips starting at 0x100, the saved next number must be 0x103.
    const std::string text = kept.substr(at + 8, kept.find('\n', at) - at - 8);
    EXPECT_EQ(brimvo::ReadSerialNumberText(text), 0x103u) << kept;
    EXPECT_NE(kept.find("cbUseID=1"), std::string::npos) << kept;
}

// Ctrl+C stops the job as the window's stop does: the connect gives up, the
// port is closed, the terminal's line is cleared and the status is not 0.
TEST_F(CliStm32Test, CtrlCStopsTheJobAndLeavesThePortClosed)
{
    // With no chip answering, the CLI stays in its connect loop until interrupted.
    server.TakeChipAway(true);
    CliProcess cli(Args({"info"}), true);
    // Terminal modes captured before the interrupt; the local and output modes must be unchanged
    // afterwards.
    termios before{};
    ASSERT_EQ(tcgetattr(cli.TerminalMaster(), &before), 0);
    ASSERT_TRUE(cli.WaitForErr([](const std::string& err) { return err.find("Connectting...") != std::string::npos; }))
        << cli.Err();
    cli.Signal(SIGINT);
    EXPECT_EQ(cli.Wait(), 130) << cli.Out() << cli.Err();
    EXPECT_EQ(cli.Out().find(kComplete), std::string::npos);
    const std::string err = cli.Err();
    // "\r\033[K" returns to column 0 and erases the line, clearing the waiting line before the
    // stop message.
    EXPECT_NE(err.find("\r\033[Kbrimvo-cli: stopped"), std::string::npos) << ::testing::PrintToString(err);
    termios after{};
    ASSERT_EQ(tcgetattr(cli.TerminalMaster(), &after), 0);
    EXPECT_EQ(before.c_lflag, after.c_lflag);
    EXPECT_EQ(before.c_oflag, after.c_oflag);

    // Nobody holds the port: it opens exclusively, and the next job runs.
    const int fd = open(server.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
    close(fd);
    // With the chip back, a fresh info job must succeed on the same port.
    server.TakeChipAway(false);
    EXPECT_EQ(RunCli(Args({"info"})).status, 0);
}

}  // namespace
}  // namespace clitest
