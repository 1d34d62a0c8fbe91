// stm32flash, an independent boot loader client, against the simulator: if
// both read AN3155 the same way, it reads, writes, verifies, erases, protects
// and starts the simulated chip. A pseudo-terminal drops parity, hence 8n1.

#include "Bootloader.h"
#include "PtyServer.h"

#include "TestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace stm32sim {
namespace {

using namespace testsupport;

// Fixture with one PtyServer around a new Bootloader per test; the derived fixtures below pick
// another part or other server options only through this constructor, because the server is built
// here, before SetUp starts it.
class Stm32flashTest : public ::testing::Test {
protected:
    explicit Stm32flashTest(PartInfo part = MediumDensityPart(), PtyServerOptions options = {})
        : server(Bootloader(part), options)
    {
    }

    // A failed ASSERT here returns from SetUp, so Start is skipped and the test body does not run.
    void SetUp() override
    {
        // scripts/bootstrap installs it: a missing one is a broken set-up.
        ASSERT_EQ(access("/usr/bin/stm32flash", X_OK), 0) << "stm32flash is not installed (scripts/bootstrap installs it)";
        server.Start();
    }

    // One run of stm32flash; the time-out turns a hang into a failure.
    ShellResult Stm32flash(const std::string& args)
    {
        // Each run talks to the slave at 115200 bit/s, 8n1, with the device path last; empty args
        // make a run that only queries the chip and prints what it found.
        return Shell("timeout 60 /usr/bin/stm32flash -b 115200 -m 8n1 " + args + " " + server.SlavePath());
    }

    // The lambda returns Bytes by value, so the caller holds a snapshot of the whole flash taken
    // under the server's access to the loader.
    Bytes Flash() { return server.WithBootloader([](Bootloader& b) { return b.Memory().Flash(); }); }

    // Declared before server, so it is destroyed after it: the server stops before the temporary
    // files are removed.
    TempFolder dir;
    PtyServer server;
};

TEST_F(Stm32flashTest, ReadsTheChipInformation)
{
    const ShellResult run = Stm32flash("");
    ASSERT_EQ(run.status, 0) << run.output;
    // Version, option byte and device ID as the simulated chip reports them through GET and GET
    // ID.
    EXPECT_NE(run.output.find("Version      : 0x22"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("Option 1     : 0x00"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("Device ID    : 0x0410"), std::string::npos) << run.output;
    // The GET reply must list no command that stm32flash does not know.
    EXPECT_EQ(run.output.find("GET returns unknown commands"), std::string::npos) << run.output;
}

TEST_F(Stm32flashTest, WritesVerifiesAndReadsBackByteForByte)
{
    // Data beyond the file's pages must survive: stm32flash erases page by page.
    const Bytes keep = RandomBytes(1024, 7);
    // The kept block starts at offset 20480, well past the image's last byte at 10000.
    server.WithBootloader([&](Bootloader& b) { b.Memory().Poke(kFlashBase + 20 * 1024, keep); });
    const Bytes image = RandomBytes(10001, 1);
    WriteFile(dir.File("image.bin"), image);

    ShellResult run = Stm32flash("-w " + dir.File("image.bin") + " -v");
    ASSERT_EQ(run.status, 0) << run.output;
    const Bytes flash = Flash();
    EXPECT_TRUE(std::equal(image.begin(), image.end(), flash.begin()));
    // Between the image's end and the kept block the flash must still read 0xFF.
    EXPECT_TRUE(std::all_of(flash.begin() + 10001, flash.begin() + 20 * 1024, [](auto b) { return b == 0xFF; }));
    EXPECT_TRUE(std::equal(keep.begin(), keep.end(), flash.begin() + 20 * 1024));

    run = Stm32flash("-r " + dir.File("out.bin"));
    ASSERT_EQ(run.status, 0) << run.output;
    // With no -S, -r reads the whole flash, so the file must match the snapshot byte for byte.
    EXPECT_EQ(ReadFile(dir.File("out.bin")), flash);
}

TEST_F(Stm32flashTest, ReportsTheWriteTheChipRefused)
{
    // The third WRITE's data is refused: stm32flash stops there and fails.
    server.WithBootloader([](Bootloader& b) { b.NackCommand(kCmdWriteMemory, 3, 2); });
    const Bytes image = RandomBytes(2048, 2);
    WriteFile(dir.File("image.bin"), image);
    const ShellResult run = Stm32flash("-w " + dir.File("image.bin") + " -v");
    EXPECT_NE(run.status, 0) << run.output;
    // 0x08000200 is the flash base plus 512, the start of the third WRITE when each carries 256
    // bytes: two accepted writes of 256 bytes each end at offset 512.
    EXPECT_NE(run.output.find("Failed to write memory at address 0x08000200"), std::string::npos) << run.output;
    const Bytes flash = Flash();
    // The first 512 bytes from the two accepted writes are in flash; the rest of the image never
    // arrived and stays 0xFF.
    EXPECT_TRUE(std::equal(image.begin(), image.begin() + 512, flash.begin()));
    EXPECT_TRUE(std::all_of(flash.begin() + 512, flash.begin() + 2048, [](auto b) { return b == 0xFF; }));
}

TEST_F(Stm32flashTest, EraseOnly)
{
    server.WithBootloader([](Bootloader& b) {
        // Zeros at the first 64 bytes and at the last 64 bytes below 128 KiB, so the check below
        // proves that -o erased both ends.
        b.Memory().Poke(kFlashBase, Bytes(64, 0x00));
        b.Memory().Poke(kFlashBase + 128 * 1024 - 64, Bytes(64, 0x00));
    });
    const ShellResult run = Stm32flash("-o");
    ASSERT_EQ(run.status, 0) << run.output;
    const Bytes flash = Flash();
    EXPECT_TRUE(std::all_of(flash.begin(), flash.end(), [](auto b) { return b == 0xFF; }));
}

TEST_F(Stm32flashTest, GoStartsTheApplicationAndTheNextRunFindsTheLoader)
{
    ShellResult run = Stm32flash("-g 0x08000000");
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(server.WithBootloader([](Bootloader& b) { return b.GoAddress(); }), kFlashBase);
    // After GO the loader reports the flash base as its target and sits in Running.
    EXPECT_EQ(server.WithBootloader([](Bootloader& b) { return b.CurrentState(); }), Bootloader::State::Running);
    // With default options the server hands each new client a fresh loader, so a second run finds
    // it answering again.
    run = Stm32flash("");
    EXPECT_EQ(run.status, 0) << run.output;
}

TEST_F(Stm32flashTest, ReadoutProtectThenUnprotect)
{
    // Zeros at the start show below that removing readout protection erased the flash back to
    // 0xFF.
    server.WithBootloader([](Bootloader& b) { b.Memory().Poke(kFlashBase, Bytes(16, 0x00)); });
    ShellResult run = Stm32flash("-j");
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(server.WithBootloader([](Bootloader& b) { return b.Memory().ReadProtected(); }));
    run = Stm32flash("-r " + dir.File("out.bin"));
    // While readout protection is on, a read must fail.
    EXPECT_NE(run.status, 0) << run.output;
    run = Stm32flash("-k");
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_FALSE(server.WithBootloader([](Bootloader& b) { return b.Memory().ReadProtected(); }));
    const Bytes flash = Flash();
    EXPECT_EQ(Bytes(flash.begin(), flash.begin() + 16), Bytes(16, 0xFF));
}

TEST_F(Stm32flashTest, WriteUnprotect)
{
    // After -u the write protection bits must read all ones.
    server.WithBootloader([](Bootloader& b) { b.Memory().SetWriteProtectionBits(0xFFFF0000); });
    const ShellResult run = Stm32flash("-u");
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(server.WithBootloader([](Bootloader& b) { return b.Memory().WriteProtectionBits(); }), 0xFFFFFFFFu);
}

class Stm32flashHighDensityTest : public Stm32flashTest {
protected:
    // FindPart's result is dereferenced, so the part with ID 0x414 must exist.
    Stm32flashHighDensityTest() : Stm32flashTest(*FindPart(0x414)) {}
};

TEST_F(Stm32flashHighDensityTest, TwoKiBPages)
{
    // The image's 5000 bytes fill 2048-byte pages 0 to 2 (offsets 0 to 6143); these four zeros sit
    // at 6144, the first byte of page 3.
    server.WithBootloader([](Bootloader& b) { b.Memory().Poke(kFlashBase + 3 * 2048, Bytes(4, 0x00)); });
    const Bytes image = RandomBytes(5000, 3);  // pages 0-2
    WriteFile(dir.File("image.bin"), image);
    ShellResult run = Stm32flash("-w " + dir.File("image.bin") + " -v");
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("0x0414"), std::string::npos);
    run = Stm32flash("-r " + dir.File("out.bin") + " -S 0x08000000:8192");
    ASSERT_EQ(run.status, 0) << run.output;
    const Bytes out = ReadFile(dir.File("out.bin"));
    ASSERT_EQ(out.size(), 8192u);
    EXPECT_TRUE(std::equal(image.begin(), image.end(), out.begin()));
    // Page 3 was not erased by the write, so the zeros are still there.
    EXPECT_EQ(Bytes(out.begin() + 3 * 2048, out.begin() + 3 * 2048 + 4), Bytes(4, 0x00));
}

class Stm32flashExtendedEraseTest : public Stm32flashTest {
protected:
    static PartInfo Part()
    {
        // The medium-density part with extended erase switched on; a static function so the
        // constructor's initializer can call it.
        PartInfo part = MediumDensityPart();
        part.extendedErase = true;
        return part;
    }
    Stm32flashExtendedEraseTest() : Stm32flashTest(Part()) {}
};

TEST_F(Stm32flashExtendedEraseTest, WriteAndEraseOnly)
{
    // A marker at 100 KiB, far past the 3000-byte image: the write must leave it, the mass erase
    // must clear it.
    server.WithBootloader([](Bootloader& b) { b.Memory().Poke(kFlashBase + 100 * 1024, Bytes(4, 0x00)); });
    const Bytes image = RandomBytes(3000, 4);
    WriteFile(dir.File("image.bin"), image);
    ShellResult run = Stm32flash("-w " + dir.File("image.bin") + " -v");
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(std::equal(image.begin(), image.end(), Flash().begin()));
    EXPECT_EQ(Flash()[100 * 1024], 0x00);
    run = Stm32flash("-o");
    ASSERT_EQ(run.status, 0) << run.output;
    const Bytes flash = Flash();
    EXPECT_TRUE(std::all_of(flash.begin(), flash.end(), [](auto b) { return b == 0xFF; }));
}

class Stm32flashPacedTest : public Stm32flashTest {
protected:
    static PtyServerOptions Paced()
    {
        // Only pacing is switched on; bitsPerByte keeps the default.
        PtyServerOptions options;
        options.pace = true;
        return options;
    }
    Stm32flashPacedTest() : Stm32flashTest(MediumDensityPart(), Paced()) {}
};

TEST_F(Stm32flashPacedTest, WriteVerifyAndReadAtWireSpeed)
{
    const Bytes image = RandomBytes(2048, 5);
    WriteFile(dir.File("image.bin"), image);
    ShellResult run = Stm32flash("-w " + dir.File("image.bin") + " -v");
    ASSERT_EQ(run.status, 0) << run.output;
    // Reads back only the image's 2048 bytes, so the paced read stays short.
    run = Stm32flash("-r " + dir.File("out.bin") + " -S 0x08000000:2048");
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(ReadFile(dir.File("out.bin")), image);
}

// The executable: serves a flash file on the pseudo-terminal it names, ends
// when its standard input closes.
TEST(Stm32simExecutable, ServesAFlashFileUntilStdinCloses)
{
    ASSERT_EQ(access("/usr/bin/stm32flash", X_OK), 0) << "stm32flash is not installed (scripts/bootstrap installs it)";
    TempFolder dir;
    const Bytes image = RandomBytes(6000, 6);
    WriteFile(dir.File("flash.bin"), image);

    // toChild becomes the child's standard input, fromChild its standard output.
    int toChild[2];
    int fromChild[2];
    ASSERT_EQ(pipe(toChild), 0);
    ASSERT_EQ(pipe(fromChild), 0);
    const std::string flashFile = dir.File("flash.bin");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child keeps only the ends it uses: the read end of toChild as stdin, the write end
        // of fromChild as stdout.
        dup2(toChild[0], STDIN_FILENO);
        dup2(fromChild[1], STDOUT_FILENO);
        close(toChild[1]);
        close(fromChild[0]);
        execl(STM32SIM_EXECUTABLE, "stm32sim", "--part", "0x414", "--flash-file", flashFile.c_str(), nullptr);
        // Reached only when execl fails; _exit ends the forked copy without running the test
        // process's exit handlers.
        _exit(127);
    }
    close(toChild[0]);
    // Without closing its own copy of the write end, the read below would block forever instead of
    // seeing end-of-file if the child ends without printing a line.
    close(fromChild[1]);
    std::string path;
    char c;
    // The first line the executable writes is the slave path; bytes are read one at a time up to
    // the newline.
    while (read(fromChild[0], &c, 1) == 1 && c != '\n')
        path += c;
    close(fromChild[0]);
    ASSERT_EQ(path.rfind("/dev/pts/", 0), 0u) << path;

    // Reads exactly the 6000 bytes of the flash file from the flash base.
    const ShellResult run = Shell("timeout 60 /usr/bin/stm32flash -b 115200 -m 8n1 -r "
                                  + dir.File("out.bin") + " -S 0x08000000:6000 " + path);
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("0x0414"), std::string::npos) << run.output;
    EXPECT_EQ(ReadFile(dir.File("out.bin")), image);

    // Closing the last write end gives the child end-of-file on its standard input, which must
    // make it exit.
    close(toChild[1]);
    int status = 0;
    pid_t done = 0;
    // Bounded generously: a busy machine may take its time to end it.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Polls with WNOHANG every 10 ms until the child is reaped or 60 s pass.
    while (done == 0 && std::chrono::steady_clock::now() < giveUp) {
        done = waitpid(child, &status, WNOHANG);
        if (done == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (done == 0) {
        // Kill and reap the child so that it does not outlive the failed test.
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        FAIL() << "stm32sim did not end when its standard input closed";
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(Stm32simExecutable, RejectsBadArguments)
{
    const std::string exe = STM32SIM_EXECUTABLE;
    // Exit status 2 for an unknown part and for an unknown option; stdin from /dev/null is already
    // at its end, so a run that started serving would exit too.
    EXPECT_EQ(Shell(exe + " --part 0x999 </dev/null").status, 2);
    EXPECT_EQ(Shell(exe + " --bogus </dev/null").status, 2);
    TempFolder dir;
    // 33 KiB is more than part 0x412's flash holds, which must end the program with status 1 and
    // the message below.
    WriteFile(dir.File("big.bin"), Bytes(33 * 1024, 0));
    const ShellResult run = Shell(exe + " --part 0x412 --flash-file " + dir.File("big.bin") + " </dev/null");
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.output.find("larger than the flash"), std::string::npos) << run.output;
}

}  // namespace
}  // namespace stm32sim
