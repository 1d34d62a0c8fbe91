// What brimvo-cli answers to bad input: a usage error (2) for options,
// values, files and ranges, found before anything reaches the chip; the
// port's own failure (3); and what needs no chip at all.

#include "CliProcess.h"

#include "Bootloader.h"
#include "PtyServer.h"

#include "TestFiles.h"
#include "Unprivileged.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <grp.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace clitest {
namespace {

using namespace testsupport;
using stm32sim::kFlashBase;

struct BadInput {
    std::vector<std::string> args;  // after the port, settings and language
    int status;
    std::string said;  // on standard error
};

class CliBadInputTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        server.Start();
        // A mark that any job reaching the chip would disturb.
        server.WithBootloader([](stm32sim::Bootloader& b) { b.Memory().Poke(kFlashBase, Bytes(16, 0x00)); });
        WriteFile(dir.File("good.hex"), std::string(":0400000001020304F2\n:00000001FF\n"));
        WriteFile(dir.File("empty.hex"), std::string());
        WriteFile(dir.File("garbage.hex"), std::string("this is no Intel HEX\n"));
        WriteFile(dir.File("image.xyz"), std::string("data"));
        WriteFile(dir.File("plain-file"), std::string("not a port"));
        std::filesystem::create_directory(dir.File("folder"));
    }

    std::vector<std::string> Args(const std::vector<std::string>& more) const
    {
        std::vector<std::string> args = {"-p", server.SlavePath(), "--settings", dir.File("brimvoConfig.ini"),
                                         "--lang", "en"};
        args.insert(args.end(), more.begin(), more.end());
        return args;
    }

    Bytes Mark() { return server.WithBootloader([](stm32sim::Bootloader& b) { return b.Memory().Peek(kFlashBase, 16); }); }

    TempFolder dir;
    stm32sim::PtyServer server;
};

TEST_F(CliBadInputTest, EachGetsItsStatusAndMessageAndTouchesNothing)
{
    const std::string usage = "usage: brimvo-cli [OPTIONS] COMMAND [FILE] [OPTIONS]";
    const std::vector<BadInput> table = {
        {{"info", "--bogus"}, 2, "unknown option '--bogus'"},
        {{"frobnicate"}, 2, "unknown command 'frobnicate'"},
        {{}, 2, "no command given"},
        {{"info", "--baud", "fast"}, 2, "--baud takes a number from 1 to 4000000, not 'fast'"},
        {{"info", "--baud"}, 2, "--baud needs a value"},
        {{"info", "--wiring", "13"}, 2, "--wiring takes a number from 0 to 12, not '13'"},
        {{"info", "--lang", "fr"}, 2, "--lang takes en or zh, not 'fr'"},
        {{"lpc-info", "--crystal", "0x"}, 2, "--crystal takes a number from 1 to 99999, not '0x'"},
        {{"lpc-info", "--code-protect", "0x12345678"}, 2, "--code-protect takes keep"},
        {{"erase", "--verify"}, 2, "--verify does not apply to erase"},
        {{"info", "extra"}, 2, "unexpected argument 'extra'"},
        {{"write"}, 2, "write needs a FILE"},
        {{"write", "good.hex", "--continuous", "--go"}, 2, "--continuous and --go exclude each other"},
        {{"write", "missing.hex"}, 2, "missing.hex: No such file or directory"},
        {{"write", "empty.hex"}, 2, "empty.hex: is empty"},
        {{"write", "folder"}, 2, "folder: is a folder, not an image file"},
        {{"write", "garbage.hex"}, 2, "garbage.hex: the image reader refused it"},
        {{"write", "image.xyz"}, 2, "image.xyz: not an image type the readers know"},
        {{"read", "out.bin", "--address", "0x07000000", "--length", "16"}, 2, "--address/--length outside the STM32 flash"},
        {{"read", "out.bin", "--length", "0"}, 2, "--length takes a number from 1 to"},
        {{"iap-write", "good.hex", "--iap-password-file", "missing.txt"}, 2,
         "--iap-password-file: cannot read a line from"},
        {{"write", "good.hex", "--iap-password-file", "empty.hex"}, 2, "cannot read a line from"},
    };
    for (const BadInput& row : table) {
        std::vector<std::string> args;
        for (const std::string& arg : row.args)
            args.push_back(arg.find('.') != std::string::npos || arg == "folder" ? dir.File(arg) : arg);
        const CliResult run = RunCli(Args(args));
        const std::string what = ::testing::PrintToString(row.args);
        EXPECT_EQ(run.status, row.status) << what << "\n" << run.err;
        EXPECT_NE(run.err.find(row.said), std::string::npos) << what << "\n" << run.err;
        EXPECT_NE(run.err.find(usage), std::string::npos) << what;
        EXPECT_EQ(run.out, "") << what;
    }
    EXPECT_EQ(Mark(), Bytes(16, 0x00)) << "a bad command line reached the chip";
    EXPECT_FALSE(std::filesystem::exists(dir.File("out.bin")));
}

// The chip's size is known once connected: the range is refused then,
// before anything is read or any file made.
TEST_F(CliBadInputTest, ARangeBeyondTheChipsFlashIsRefusedAndNothingIsWritten)
{
    const CliResult run = RunCli(Args({"read", dir.File("out.bin"), "--address", "0x08010000", "--length", "0x10001"}));
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    EXPECT_EQ(Lines(run.out).back(), "Read range beyond the chip's FLASH (128KB)") << run.out;
    EXPECT_EQ(run.out.find("Start To Read Flash"), std::string::npos) << run.out;
    EXPECT_TRUE(std::filesystem::is_empty(dir.Path() / "folder"));
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
        EXPECT_EQ(entry.path().filename().string().find("out.bin"), std::string::npos) << entry.path();
}

TEST_F(CliBadInputTest, PortsThatCannotBeOpenedExitWithThree)
{
    const int held = open(server.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
    const std::pair<std::string, std::string> ports[] = {
        {"/dev/pts/99999", "/dev/pts/99999: no such device."},
        {dir.File("plain-file"), dir.File("plain-file") + " is a file, not a serial port."},
        {dir.File("folder"), dir.File("folder") + " is a folder, not a serial port."},
        {server.SlavePath(), server.SlavePath() + " is in use by another program."},
    };
    for (const auto& [port, said] : ports) {
        const CliResult run =
            RunCli({"-p", port, "--settings", dir.File("brimvoConfig.ini"), "--lang", "en", "info"});
        EXPECT_EQ(run.status, 3) << port << "\n" << run.out << run.err;
        EXPECT_NE(run.out.find(said), std::string::npos) << "a result line: " << run.out;
        EXPECT_EQ(run.err.find(said), std::string::npos) << "said once, not twice: " << run.err;
    }
    close(held);
    EXPECT_EQ(Mark(), Bytes(16, 0x00));
}

// A port the user may not open: the command line says which group to join
// and how. Run as nobody, since root opens any port.
TEST_F(CliBadInputTest, APortThatMayNotBeOpenedTellsWhatToDo)
{
    const group* dialout = getgrnam("dialout");
    if (geteuid() != 0 || dialout == nullptr)
        GTEST_SKIP() << "needs root (to give the port to dialout and run brimvo-cli as nobody) and a group dialout";
    ASSERT_EQ(chown(server.SlavePath().c_str(), 0, dialout->gr_gid), 0);
    ASSERT_EQ(chmod(server.SlavePath().c_str(), 0660), 0);
    const auto said = RunAsNobody([this] {
        const CliResult run = RunCli({"-p", server.SlavePath(), "--settings", "/nonexistent/brimvoConfig.ini",
                                      "--lang", "en", "info"});
        return std::to_string(run.status) + "\n" + run.out;
    });
    ASSERT_TRUE(said.has_value()) << "root could not run brimvo-cli as nobody";
    EXPECT_EQ(said->substr(0, 2), "3\n") << *said;
    EXPECT_NE(said->find("\n" + server.SlavePath() + ": permission denied. It belongs to the group dialout: "
                         "run sudo usermod -aG dialout $USER, then log out and log in again.\n"),
              std::string::npos)
        << *said;
    EXPECT_EQ(Mark(), Bytes(16, 0x00));
}

TEST_F(CliBadInputTest, AMissingSettingsFileGivesTheDefaultsAndIsNotCreated)
{
    const CliResult run = RunCli(Args({"info"}));
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_NE(run.err.find("no settings file " + dir.File("brimvoConfig.ini")), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("the window's defaults are used"), std::string::npos) << run.err;
    EXPECT_FALSE(std::filesystem::exists(dir.File("brimvoConfig.ini")));
}

TEST(CliWithoutChip, HelpVersionAndTheWiringList)
{
    CliResult run = RunCli({"--help"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out.rfind("usage: brimvo-cli [OPTIONS] COMMAND [FILE] [OPTIONS]\n", 0), 0u) << run.out;
    for (const char* command : {"info", "erase", "write FILE", "read FILE", "go", "burn-iap FILE", "iap-write FILE",
                                "lpc-info", "lpc-ramtest", "--continuous", "--wiring N"})
        EXPECT_NE(run.out.find(command), std::string::npos) << command;
    run = RunCli({"--version"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "brimvo-cli 0.993\n");
    run = RunCli({"--wiring", "list", "--lang", "en"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(Lines(run.out).size(), 13u) << run.out;
    EXPECT_EQ(run.out.rfind("0  ", 0), 0u) << run.out;
}

}  // namespace
}  // namespace clitest
