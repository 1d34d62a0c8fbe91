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

// One bad command line: status is the expected exit code, said a substring that standard error
// must contain, and usage whether the usage line must appear (true) or must not (false).
struct BadInput {
    std::vector<std::string> args;  // after the port, settings and language
    int status;
    std::string said;  // on standard error
    bool usage;        // followed by the usage text
};

// server is a pseudo-terminal with a simulated bootloader behind it. dir holds the files that the
// rows name.
class CliBadInputTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        server.Start();
        // A mark that any job reaching the chip would disturb.
        server.WithBootloader([](stm32sim::Bootloader& b) { b.Memory().Poke(kFlashBase, Bytes(16, 0x00)); });
        // Holds one valid data record (four bytes at address 0) and the end record.
        WriteFile(dir.File("good.hex"), std::string(":0400000001020304F2\n:00000001FF\n"));
        // Each file below trips a different check: an empty file, text that is not Intel HEX, an
        // unknown extension, and a regular file given as a port.
        WriteFile(dir.File("empty.hex"), std::string());
        WriteFile(dir.File("garbage.hex"), std::string("this is no Intel HEX\n"));
        WriteFile(dir.File("image.xyz"), std::string("data"));
        WriteFile(dir.File("plain-file"), std::string("not a port"));
        std::filesystem::create_directory(dir.File("folder"));
    }

    // Every run gets the port, a settings file in dir and English. That settings file is absent
    // unless a test writes it, and English lets messages be matched as text.
    std::vector<std::string> Args(const std::vector<std::string>& more) const
    {
        std::vector<std::string> args = {"-p", server.SlavePath(), "--settings", dir.File("brimvoConfig.ini"),
                                         "--lang", "en"};
        args.insert(args.end(), more.begin(), more.end());
        return args;
    }

    // Runs the read on the bootloader and returns the 16 bytes at the flash base.
    Bytes Mark() { return server.WithBootloader([](stm32sim::Bootloader& b) { return b.Memory().Peek(kFlashBase, 16); }); }

    TempFolder dir;
    stm32sim::PtyServer server;
};

TEST_F(CliBadInputTest, EachGetsItsStatusAndMessageAndTouchesNothing)
{
    // Only this line is searched for, not the whole usage text.
    const std::string usage = "usage: brimvo-cli [OPTIONS] COMMAND [FILE] [OPTIONS]";
    // The usage text follows only what is wrong with the command line
    // itself, not a file or setting it names.
    const std::vector<BadInput> table = {
        {{"info", "--bogus"}, 2, "brimvo-cli: unrecognized option '--bogus'", true},
        {{"frobnicate"}, 2, "unknown command 'frobnicate'", true},
        {{}, 2, "no command given", true},
        {{"info", "--baud", "fast"}, 2, "--baud takes a number from 1 to 4000000, not 'fast'", true},
        {{"info", "--baud"}, 2, "brimvo-cli: option '--baud' requires an argument", true},
        {{"info", "--wiring", "13"}, 2, "--wiring takes a number from 0 to 12, not '13'", true},
        {{"info", "--lang", "fr"}, 2, "--lang takes en or zh, not 'fr'", true},
        {{"lpc-info", "--crystal", "0x"}, 2, "--crystal takes a number from 1 to 99999, not '0x'", true},
        {{"lpc-info", "--code-protect", "0x12345678"}, 2, "--code-protect takes keep", true},
        {{"erase", "--verify"}, 2, "--verify does not apply to erase", true},
        {{"info", "extra"}, 2, "unexpected argument 'extra'", true},
        {{"write"}, 2, "write needs a FILE", true},
        {{"write", "good.hex", "--continuous", "--go"}, 2, "--continuous and --go exclude each other", true},
        {{"write", "missing.hex"}, 2, "missing.hex: No such file or directory", false},
        {{"write", "empty.hex"}, 2, "empty.hex: is empty", false},
        {{"write", "folder"}, 2, "folder: is a folder, not an image file", false},
        {{"write", "garbage.hex"}, 2, "garbage.hex: the image reader refused it", false},
        {{"write", "image.xyz"}, 2, "image.xyz: not an image type the readers know", false},
        {{"read", "out.bin", "--address", "0x07000000", "--length", "16"}, 2, "--address/--length outside the STM32 flash",
         true},
        {{"read", "out.bin", "--length", "0"}, 2, "--length takes a number from 1 to", true},
        {{"iap-write", "good.hex", "--iap-password-file", "missing.txt"}, 2,
         "missing.txt: No such file or directory", false},
        {{"write", "good.hex", "--iap-password-file", "empty.hex"}, 2, "cannot read a line from", false},
        {{"write", "good.hex", "--record", "folder"}, 2, "folder: Is a directory", false},
        {{"write", "good.hex", "--serial"}, 2, "--serial: no settings file", false},
    };
    for (const BadInput& row : table) {
        std::vector<std::string> args;
        for (const std::string& arg : row.args)
            args.push_back(arg.find('.') != std::string::npos || arg == "folder" ? dir.File(arg) : arg);
        const CliResult run = RunCli(Args(args));
        const std::string what = ::testing::PrintToString(row.args);
        EXPECT_EQ(run.status, row.status) << what << "\n" << run.err;
        // said is matched as a substring, so a row may give only the start of a message, as the
        // --length 0 row does.
        EXPECT_NE(run.err.find(row.said), std::string::npos) << what << "\n" << run.err;
        EXPECT_EQ(run.err.find(usage) != std::string::npos, row.usage) << what << "\n" << run.err;
        // No row may print anything on standard output.
        EXPECT_EQ(run.out, "") << what;
    }
    // Checked once, after all the rows: no row changed flash or created the read's output file.
    EXPECT_EQ(Mark(), Bytes(16, 0x00)) << "a bad command line reached the chip";
    EXPECT_FALSE(std::filesystem::exists(dir.File("out.bin")));
}

// An option getopt_long refuses is told in its own words, as every GNU tool
// tells it: the same line util-linux getopt(1) prints for the same long
// options.
TEST_F(CliBadInputTest, OptionErrorsAreToldInGetoptsOwnWords)
{
    // The long options given to getopt(1). A trailing colon marks one that takes an argument.
    const std::string longOptions =
        "help,version,quiet,continuous,verify,go,ram-loader,option-bytes,serial,erase-all,erase-as-needed,"
        "ispen-watchdog,no-ispen-watchdog,port:,baud:,wiring:,settings:,lang:,address:,length:,iap-password-file:,"
        "crystal:,code-protect:,connect-timeout:,ports-from:,record:,json";
    // An ambiguous prefix (--ver: version or verify; --po: port or ports-from), a value for an
    // option that takes none, unknown and misspelt names, an unknown short option, and missing
    // arguments.
    const std::vector<std::string> refused[] = {
        {"--ver"}, {"--po", "ttyS0"}, {"--verify=yes"}, {"--bogus"}, {"--veriffy"}, {"-x"}, {"--baud"}, {"-p"},
    };
    for (const auto& args : refused) {
        std::string quoted;
        for (const std::string& arg : args)
            quoted += " '" + arg + "'";
        const ShellResult getopt =
            Shell("{ getopt -n brimvo-cli -o hqp:b: -l " + longOptions + " --" + quoted + " 2>&1 >/dev/null; }");
        ASSERT_FALSE(getopt.output.empty()) << quoted;
        std::vector<std::string> all = {"info"};
        all.insert(all.end(), args.begin(), args.end());
        const CliResult run = RunCli(all);
        EXPECT_EQ(run.status, 2) << quoted;
        // Only the first lines are compared, because brimvo-cli goes on with its usage text.
        EXPECT_EQ(Lines(run.err).front(), Lines(getopt.output).front()) << quoted;
    }
}

// What goes to standard output and cannot be written is an error: a line on
// standard error and status 1, for the help and for a chip's job alike.
TEST_F(CliBadInputTest, AStandardOutputThatCannotBeWrittenIsAFailure)
{
    const std::string cli = BRIMVO_CLI;
    // Every write to /dev/full fails. Redirecting 2>&1 before >/dev/full keeps standard error on
    // the captured output.
    ShellResult run = Shell("{ " + cli + " --help 2>&1 >/dev/full; }");
    EXPECT_EQ(run.status, 1);
    // With its cause when the last write told it.
    EXPECT_EQ(run.output.rfind("brimvo-cli: write error on standard output", 0), 0u) << run.output;
    // Exactly one line: the error, and nothing of the help text.
    EXPECT_EQ(Lines(run.output).size(), 1u) << run.output;
    run = Shell("{ " + cli + " -p " + server.SlavePath() + " --settings " + dir.File("brimvoConfig.ini")
                + " --lang en info 2>&1 >/dev/full; }");
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find("brimvo-cli: write error on standard output"), std::string::npos) << run.output;
    run = Shell(cli + " --version | true");
    EXPECT_EQ(run.status, 0) << "a reader that leaves early is the pipe's end, not ours";
}

// A port name holding escape and control bytes reaches the terminal as
// visible text: it neither moves the cursor, nor colours, nor retitles.
TEST_F(CliBadInputTest, ControlBytesOfAPortNameNeverReachTheTerminal)
{
    // No pattern characters: the name is taken as it stands.
    const std::string port = dir.File("x\033]0;owned\007\033(0\x9B" "31m");
    // The same name with each control byte shown as a backslash, x and two upper-case hex digits.
    // Printable bytes stay as they are.
    const std::string shown = dir.File("x\\x1B]0;owned\\x07\\x1B(0\\x9B31m");
    // Alone (it cannot be opened: 3), and beside a port whose chip is done (1).
    const std::pair<std::vector<std::string>, int> runs[] = {{{"-p", port}, 3},
                                                             {{"-p", port, "-p", server.SlavePath()}, 1}};
    for (const auto& [ports, status] : runs) {
        std::vector<std::string> args = ports;
        args.insert(args.end(), {"--settings", dir.File("brimvoConfig.ini"), "--lang", "en", "info"});
        const CliResult run = RunCli(args);
        EXPECT_EQ(run.status, status) << run.out << run.err;
        for (const std::string& text : {run.out, run.err}) {
            // Each stream is checked on its own for ESC, BEL and the byte 0x9B.
            EXPECT_EQ(text.find_first_of("\033\007\x9B"), std::string::npos) << text;
        }
        // The escaped name must appear on one of the two streams.
        EXPECT_NE((run.out + run.err).find(shown), std::string::npos) << run.out << run.err;
    }
}

// Settings that cannot serve --serial are bad input, said with their cause
// and without the usage text; a settings folder that may not be written
// (where the lock and the next number go) says so.
TEST_F(CliBadInputTest, SettingsThatCannotServeSerialNumbersSayWhy)
{
    const std::string usage = "usage: brimvo-cli";
    // An extended linear address record of 0x0800, then four bytes at 0x0010, which puts the data
    // at 0x08000010.
    WriteFile(dir.File("app.hex"), std::string(":020000040800F2\n:0400100001020304E2\n:00000001FF\n"));
    // A settings file that exists but holds only a [Comm] section.
    WriteFile(dir.File("brimvoConfig.ini"), std::string("[Comm]\nPort=0\n"));
    CliResult run = RunCli(Args({"write", dir.File("app.hex"), "--serial"}));
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_NE(run.err.find("holds no serial-number settings"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find(usage), std::string::npos) << run.err;

    const group* nogroup = getgrnam("nogroup");
    if (geteuid() != 0 || nogroup == nullptr)
        GTEST_SKIP() << "needs root (to run brimvo-cli as nobody, whom a folder's mode stops)";
    const TempFolder shared;
    // 0755: nobody can read the folder but not write to it.
    ASSERT_EQ(chmod(shared.Path().c_str(), 0755), 0);
    const std::string settings = shared.File("brimvoConfig.ini");
    // The serial number goes at 0x08000010 with length 4, which is the range that app.hex covers.
    WriteFile(settings, std::string("[fmSerialNoSetting]\ncbUseID=1\nmedAddress=0x08000010\nmedLength=4\n"
                                    "medInit=0x100\nmedIncLen=1\nrgEndian=0\nrgSnInFlashOrEeprom=0\n"));
    WriteFile(shared.File("app.hex"), std::string(":020000040800F2\n:0400100001020304E2\n:00000001FF\n"));
    // The settings file, the image and the port are opened up to nobody, so the folder is the only
    // thing refused.
    ASSERT_EQ(chmod(settings.c_str(), 0666), 0);
    ASSERT_EQ(chmod(shared.File("app.hex").c_str(), 0644), 0);
    ASSERT_EQ(chmod(server.SlavePath().c_str(), 0666), 0);
    const auto said = RunAsNobody([&] {
        const CliResult nobody = RunCli({"-p", server.SlavePath(), "--settings", settings, "--lang", "en", "write",
                                         shared.File("app.hex"), "--serial"});
        return std::to_string(nobody.status) + "\n" + nobody.err;
    });
    ASSERT_TRUE(said.has_value()) << "root could not run brimvo-cli as nobody";
    // The lambda's string starts with the exit status and a newline.
    EXPECT_EQ(said->substr(0, 2), "2\n") << *said;
    EXPECT_NE(said->find("the settings folder may not be written (Permission denied)"), std::string::npos) << *said;
    // The refusal must not be reported as a missing file.
    EXPECT_EQ(said->find("No such file or directory"), std::string::npos) << *said;
    EXPECT_EQ(said->find(usage), std::string::npos) << *said;
    EXPECT_EQ(Mark(), Bytes(16, 0x00));
}

// The chip's size is known once connected: the range is refused then,
// before anything is read or any file made.
TEST_F(CliBadInputTest, ARangeBeyondTheChipsFlashIsRefusedAndNothingIsWritten)
{
    // A 128 KB flash from 0x08000000 ends at 0x08020000, and 0x08010000 + 0x10001 reaches
    // 0x08020001: one byte over. The range passes the command-line check, so the refusal comes
    // after connecting, with status 1 rather than 2.
    const CliResult run = RunCli(Args({"read", dir.File("out.bin"), "--address", "0x08010000", "--length", "0x10001"}));
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    EXPECT_EQ(Lines(run.out).back(), "Read range beyond the chip's FLASH (128KB)") << run.out;
    EXPECT_EQ(run.out.find("Start To Read Flash"), std::string::npos) << run.out;
    // folder is still empty, so nothing was written into it.
    EXPECT_TRUE(std::filesystem::is_empty(dir.Path() / "folder"));
    // No file in dir has out.bin anywhere in its name, temporary files included.
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
        EXPECT_EQ(entry.path().filename().string().find("out.bin"), std::string::npos) << entry.path();
}

TEST_F(CliBadInputTest, PortsThatCannotBeOpenedExitWithThree)
{
    // An exclusive flock held on the slave, so brimvo-cli finds the port in use.
    const int held = open(server.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
    // Four causes: a device that does not exist, a regular file, a folder, and the locked port.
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
        // The cause is a result line on standard output, and it must not also appear on standard
        // error.
        EXPECT_NE(run.out.find(said), std::string::npos) << "a result line: " << run.out;
        EXPECT_EQ(run.err.find(said), std::string::npos) << "said once, not twice: " << run.err;
    }
    // Closing the descriptor releases the lock.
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
    // The port goes to root and dialout with mode 0660, so nobody is neither its owner nor in its
    // group.
    ASSERT_EQ(chown(server.SlavePath().c_str(), 0, dialout->gr_gid), 0);
    ASSERT_EQ(chmod(server.SlavePath().c_str(), 0660), 0);
    const auto said = RunAsNobody([this] {
        // The settings path does not exist, so defaults are used (the next test shows this gives
        // status 0), and only the port can fail.
        const CliResult run = RunCli({"-p", server.SlavePath(), "--settings", "/nonexistent/brimvoConfig.ini",
                                      "--lang", "en", "info"});
        // The status and standard output are joined into one string, which RunAsNobody hands back.
        return std::to_string(run.status) + "\n" + run.out;
    });
    ASSERT_TRUE(said.has_value()) << "root could not run brimvo-cli as nobody";
    EXPECT_EQ(said->substr(0, 2), "3\n") << *said;
    // The leading newline makes the message start a line of its own.
    EXPECT_NE(said->find("\n" + server.SlavePath() + ": permission denied. It belongs to the group dialout: "
                         "run sudo usermod -aG dialout $USER, then log out and log in again.\n"),
              std::string::npos)
        << *said;
    EXPECT_EQ(Mark(), Bytes(16, 0x00));
}

TEST_F(CliBadInputTest, AMissingSettingsFileGivesTheDefaultsAndIsNotCreated)
{
    // info on the simulated chip succeeds with the defaults, and the note about them goes to
    // standard error.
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
    // The help names each command and these two options.
    for (const char* command : {"info", "erase", "write FILE", "read FILE", "go", "burn-iap FILE", "iap-write FILE",
                                "lpc-info", "lpc-ramtest", "--continuous", "--wiring N"})
        EXPECT_NE(run.out.find(command), std::string::npos) << command;
    run = RunCli({"--version"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "brimvo-cli 0.993\n");
    run = RunCli({"--wiring", "list", "--lang", "en"});
    EXPECT_EQ(run.status, 0);
    // Thirteen lines, one for each wiring number from 0 to 12, the range that the table's --wiring
    // row enforces.
    EXPECT_EQ(Lines(run.out).size(), 13u) << run.out;
    // The first line starts with wiring 0 followed by two spaces.
    EXPECT_EQ(run.out.rfind("0  ", 0), 0u) << run.out;
}

}  // namespace
}  // namespace clitest
