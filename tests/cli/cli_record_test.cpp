// The production record as a line keeps it for a shift, read by jq: a disk
// that fills up and is freed again, a record file rotated while the run
// goes on, and the chip of a job through the IAP loader.

#include "CliProcess.h"

#include "Bootloader.h"
#include "Part.h"
#include "PtyServer.h"

#include "TestFiles.h"
#include "WaitFor.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace clitest {
namespace {

namespace fs = std::filesystem;
using namespace testsupport;
using stm32sim::kFlashBase;

class CliRecordTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(access("/usr/bin/srec_cat", X_OK), 0) << "srec_cat is not installed (scripts/bootstrap installs it)";
        ASSERT_EQ(access("/usr/bin/jq", X_OK), 0) << "jq is not installed (scripts/bootstrap installs it)";
        server.Start();
    }

    std::vector<std::string> Args(std::vector<std::string> more) const
    {
        std::vector<std::string> args = {"-p", server.SlavePath(), "--settings", settings, "--lang", "en"};
        args.insert(args.end(), more.begin(), more.end());
        return args;
    }

    std::string HexFile(const std::string& name, std::uint32_t address, const Bytes& bytes) const
    {
        return SrecCatHexFile(dir, name, address, bytes);
    }

    // The chip's unique ID as the record writes it.
    std::string UniqueId()
    {
        const Bytes id = server.WithBootloader(
            [](stm32sim::Bootloader& b) { return b.Memory().Peek(stm32sim::kUniqueIdAddress, 12); });
        std::string text;
        for (const std::uint8_t byte : id) {
            char digits[3];
            std::snprintf(digits, sizeof digits, "%02X", byte);
            text += digits;
        }
        return text;
    }

    // Another chip put into the fixture: a unique ID of its own.
    void PutNewChip(std::uint8_t n)
    {
        server.WithBootloader([n](stm32sim::Bootloader& b) {
            b.Memory().Poke(stm32sim::kUniqueIdAddress, Bytes{0x4E, 0x45, 0x57, n, 1, 2, 3, 4, 5, 6, 7, n});
        });
        server.TakeChipAway(false);
    }

    // What jq reads in each line of the record file: the chip's unique ID
    // and whether it was done, or "bad" for a line that is no JSON.
    static std::string Records(const std::string& path)
    {
        if (!fs::exists(path))
            return "none";
        return Shell("jq -R -r 'fromjson? // \"bad\" | if type == \"object\" then "
                     "\"\\(.chip.stm32.unique_id) \\(.done)\" else . end' "
                     + path)
            .output;
    }

    static std::size_t Count(const std::string& text, const std::string& what)
    {
        std::size_t n = 0;
        for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++n;
        return n;
    }

    TempFolder dir;
    std::string settings = dir.File("brimvoConfig.ini");
    std::string record = dir.File("line.jsonl");
    stm32sim::PtyServer server;
};

// The disk fills up (the file size limit of the run, as a full disk cuts a
// write short) with room for only a part of the chip's record: the record
// is taken back whole and the chip is a failure, told in its last line.
// Freed again, the next chip's record follows on a line of its own: every
// line is whole JSON. The program log and the record name the image by the
// same absolute path, also when it was given relative.
TEST_F(CliRecordTest, ADiskThatFillsUpCostsTheRecordThatDidNotFitAndNoOther)
{
    const std::string hex = HexFile("app.hex", kFlashBase, RandomBytes(2048, 21));
    const std::string relative = fs::relative(hex, fs::current_path()).string();
    ASSERT_NE(relative.front(), '/');
    const std::string id = UniqueId();

    CliResult run = RunCli(Args({"write", relative, "--record", record}));
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    const auto sizeBefore = fs::file_size(record);
    {
        CliProcess full(Args({"write", hex, "--record", record}), false, sizeBefore + 300);
        EXPECT_EQ(full.Wait(), 1) << full.Out() << full.Err();
        EXPECT_EQ(Lines(full.Out()).back(),
                  "brimvo-cli: record file " + record + ": File too large (the record was not kept)")
            << full.Out();
    }
    EXPECT_EQ(fs::file_size(record), sizeBefore) << "a part of the record was left";
    run = RunCli(Args({"write", hex, "--record", record}));
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(Records(record), id + " true\n" + id + " true\n");

    EXPECT_EQ(Shell("jq -r .image.path " + record).output, hex + "\n" + hex + "\n");
    const std::string log = ReadText(dir.Path() / "ProgramLogs.txt");
    EXPECT_EQ(Count(log, " " + hex + "\r\n"), 3u) << log;
}

// The same within one run: the disk fills up while chips come one after
// another and is freed again; the chip whose record did not fit counts as
// failed, and the records before and after it are whole lines.
TEST_F(CliRecordTest, AContinuousRunGoesOnOnceTheDiskIsFreed)
{
    const std::string hex = HexFile("app.hex", kFlashBase, RandomBytes(1024, 22));
    PutNewChip(1);
    ASSERT_EQ(RunCli(Args({"write", hex, "--record", record})).status, 0);
    const auto sizeBefore = fs::file_size(record);
    CliProcess cli(Args({"write", hex, "--continuous", "-b", "115200", "-q", "--record", record}), false,
                   sizeBefore + 300);
    const std::string prompt = "Please remove this programmed chip";
    const auto swap = [&](std::size_t chip) {
        EXPECT_TRUE(cli.WaitForOut([&](const std::string& out) { return Count(out, prompt) >= chip; }))
            << cli.Out() << cli.Err();
        server.TakeChipAway(true);
    };
    PutNewChip(2);
    swap(1);
    ASSERT_TRUE(cli.WaitForOut([](const std::string& out) {
        return out.find("(the record was not kept)") != std::string::npos;
    })) << cli.Out();
    EXPECT_EQ(fs::file_size(record), sizeBefore);
    ASSERT_TRUE(cli.RaiseFileSizeLimit());
    PutNewChip(3);
    swap(2);
    EXPECT_TRUE(WaitFor([&] { return fs::file_size(record) > sizeBefore; }, std::chrono::seconds(30)));
    cli.Signal(SIGINT);
    EXPECT_EQ(cli.Wait(), 130) << cli.Out() << cli.Err();
    EXPECT_NE(cli.Out().find("chips done: 1, failed: 1\n"), std::string::npos) << cli.Out();
    EXPECT_EQ(Records(record), "4E455701010203040506070" "1 true\n4E455703010203040506070" "3 true\n");
}

// The record file is moved away (log rotation) and later removed while
// chips come one after another: each chip's record goes to a file at the
// path, never after the moved file's last line and never into the removed
// file.
TEST_F(CliRecordTest, ARecordFileMovedOrRemovedDuringARunIsMadeAgainAtItsPath)
{
    const std::string hex = HexFile("app.hex", kFlashBase, RandomBytes(1024, 23));
    PutNewChip(1);
    CliProcess cli(Args({"write", hex, "--continuous", "-b", "115200", "-q", "--record", record}));
    const std::string prompt = "Please remove this programmed chip";
    // The chip is programmed, taken away, and its record written.
    const auto chipDone = [&](std::size_t chip) {
        ASSERT_TRUE(cli.WaitForOut([&](const std::string& out) { return Count(out, prompt) >= chip; }))
            << cli.Out() << cli.Err();
        server.TakeChipAway(true);
        ASSERT_TRUE(WaitFor([&] { return fs::exists(record) && fs::file_size(record) > 0; }, std::chrono::seconds(30)))
            << "no record at the path: " << cli.Out();
    };
    chipDone(1);
    fs::rename(record, record + ".1");
    PutNewChip(2);
    chipDone(2);
    const int removed = ::open(record.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(removed, 0);
    fs::remove(record);
    PutNewChip(3);
    chipDone(3);
    cli.Signal(SIGINT);
    EXPECT_EQ(cli.Wait(), 130) << cli.Out() << cli.Err();
    EXPECT_NE(cli.Out().find("chips done: 3, failed: 0\n"), std::string::npos) << cli.Out();

    EXPECT_EQ(Records(record + ".1"), "4E455701010203040506070" "1 true\n");
    EXPECT_EQ(Records(record), "4E455703010203040506070" "3 true\n");
    std::string removedText;
    char buffer[4096];
    for (ssize_t n; (n = ::read(removed, buffer, sizeof buffer)) > 0;)
        removedText.append(buffer, static_cast<std::size_t>(n));
    ::close(removed);
    const std::string removedCopy = dir.File("removed.jsonl");
    WriteFile(removedCopy, removedText);
    EXPECT_EQ(Records(removedCopy), "4E455702010203040506070" "2 true\n") << "a record went into the removed file";
}

// A record file whose folder is gone cannot be made again: the run ends
// there, with the reason, instead of programming chips that leave no record.
TEST_F(CliRecordTest, ARunEndsWhenItsRecordFileCannotBeMadeAgain)
{
    const std::string hex = HexFile("app.hex", kFlashBase, RandomBytes(1024, 26));
    fs::create_directory(dir.Path() / "line");
    const std::string inFolder = dir.File("line/line.jsonl");
    CliProcess cli(Args({"write", hex, "--continuous", "-b", "115200", "-q", "--record", inFolder}));
    ASSERT_TRUE(cli.WaitForOut([](const std::string& out) {
        return out.find("Please remove this programmed chip") != std::string::npos;
    })) << cli.Out() << cli.Err();
    fs::remove_all(dir.Path() / "line");
    server.TakeChipAway(true);
    EXPECT_EQ(cli.Wait(std::chrono::seconds(60)), 1) << cli.Out() << cli.Err();
    const auto lines = Lines(cli.Out());
    ASSERT_GE(lines.size(), 2u) << cli.Out();
    EXPECT_EQ(lines[lines.size() - 2], "brimvo-cli: record file " + inFolder
                                           + ": No such file or directory (the file was moved or removed and cannot "
                                             "be made again)")
        << cli.Out();
    EXPECT_EQ(lines.back(), "chips done: 0, failed: 1");
}

// Through the IAP loader the job reads the chip's information: its record
// names the chip by its unique ID and flash size, and the restart is the
// step "go".
TEST_F(CliRecordTest, AnIapWriteRecordsTheChipItReadAndItsRestart)
{
    const std::string loader = HexFile("first.hex", kFlashBase, RandomBytes(0x1800, 24));
    ASSERT_EQ(RunCli(Args({"burn-iap", loader})).status, 0);
    server.SetBootFromFlash(true);
    server.Reset();
    const std::string application = HexFile("second.hex", kFlashBase + 0x1000, RandomBytes(0x2000, 25));
    const CliResult run = RunCli(Args({"iap-write", application, "--record", record}));
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(Shell("jq -r '[.command, .chip.stm32.unique_id, .chip.stm32.flash_kb, "
                    "(.steps | map(.step + \"=\" + .result) | join(\",\")), .done] | join(\" \")' "
                    + record)
                  .output,
              "iap-write " + UniqueId() + " 128 connect=ok,write=ok,verify=ok,go=ok true\n");
}

}  // namespace
}  // namespace clitest
