// The serial-number step both fronts run: numbers taken under the settings
// file's lock by several processes at once, given back or skipped after a
// failed chip, refused before anything is stamped, and the settings file
// written as it was (owner, mode, symbolic link).

#include "EngineFields.h"
#include "PrivateProfile.h"
#include "ProgramLog.h"
#include "SerialNoStep.h"
#include "SettingsFileLock.h"

#include "TestFiles.h"
#include "Unprivileged.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace brimvo {
namespace {

using namespace testsupport;

constexpr std::uint32_t FlashBase = 0x08000000;

class SerialNoStepTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        engine->ImageBase = FlashBase;
        engine->ImageStart = FlashBase;
        engine->ImageEnd = FlashBase + 0xFFF;
        engine->FirmwareImage.fill(0xFF);
        WriteSection("0x100");
    }

    void WriteSection(const std::string& value, const std::string& address = "0x08000010")
    {
        WriteFile(settings, "[fmSerialNoSetting]\ncbUseID=1\nmedAddress=" + address + "\nmedLength=4\nmedInit=" + value
                                + "\nmedIncLen=1\nrgEndian=0\nrgSnInFlashOrEeprom=0\ncbSerialNoFormat=0\n");
    }

    SerialNoSettings Section() const { return ReadSerialNoSettings(PrivateProfile(settings)); }
    std::uint32_t FileNumber() const { return ReadSerialNumberText(Section().medInit).value_or(0xDEAD); }
    std::uint32_t Stamped() const
    {
        const std::uint8_t* p = engine->FirmwareImage.data() + 0x10;
        return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
    }
    TakenSerialNo Take(const LockWait& wait = {}) { return TakeSerialNo(*engine, settings, 1, wait); }

    TempFolder dir;
    std::string settings = dir.File("brimvoConfig.ini");
    std::unique_ptr<EngineFields> engine = std::make_unique<EngineFields>();
};

// 8 processes take 5 numbers each from one file at once: 40 numbers, all
// different, and the file at the start + 40.
TEST_F(SerialNoStepTest, ProcessesTakingAtOnceNeverGetTheSameNumber)
{
    constexpr int processes = 8;
    constexpr int chips = 5;
    int pipes[2];
    ASSERT_EQ(pipe(pipes), 0);
    std::vector<pid_t> children;
    for (int p = 0; p < processes; ++p) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            close(pipes[0]);
            for (int chip = 0; chip < chips; ++chip) {
                try {
                    Take();
                } catch (...) {
                    _exit(1);
                }
                const std::uint32_t number = Stamped();
                if (write(pipes[1], &number, sizeof number) != sizeof number)
                    _exit(1);
            }
            _exit(0);
        }
        children.push_back(pid);
    }
    close(pipes[1]);
    std::multiset<std::uint32_t> numbers;
    std::uint32_t number = 0;
    while (read(pipes[0], &number, sizeof number) == sizeof number)
        numbers.insert(number);
    close(pipes[0]);
    for (const pid_t pid : children) {
        int status = -1;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    ASSERT_EQ(numbers.size(), 40u);
    EXPECT_EQ(std::set<std::uint32_t>(numbers.begin(), numbers.end()).size(), 40u) << "a number given twice";
    EXPECT_EQ(*numbers.begin(), 0x100u);
    EXPECT_EQ(*numbers.rbegin(), 0x100u + 39);
    EXPECT_EQ(FileNumber(), 0x100u + 40);
}

// One process driving several fixtures takes numbers from threads of its
// own: the lock keeps those apart too (a lock of the process, such as a
// classic fcntl record lock, would let them all in at once).
TEST_F(SerialNoStepTest, ThreadsOfOneProcessTakingAtOnceNeverGetTheSameNumber)
{
    constexpr int threads = 8;
    constexpr int chips = 5;
    std::mutex mutex;
    std::multiset<std::uint32_t> numbers;
    std::vector<std::string> failures;
    std::vector<std::thread> fixtures;
    for (int t = 0; t < threads; ++t) {
        fixtures.emplace_back([&] {
            // Each fixture has its own engine, as each port of a run has.
            auto own = std::make_unique<EngineFields>();
            own->ImageBase = FlashBase;
            own->ImageStart = FlashBase;
            own->ImageEnd = FlashBase + 0xFFF;
            for (int chip = 0; chip < chips; ++chip) {
                try {
                    TakeSerialNo(*own, settings, 1);
                } catch (const std::exception& error) {
                    std::lock_guard lock(mutex);
                    failures.push_back(error.what());
                    continue;
                }
                const std::uint8_t* p = own->FirmwareImage.data() + 0x10;
                std::lock_guard lock(mutex);
                numbers.insert(p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24);
            }
        });
    }
    for (std::thread& fixture : fixtures)
        fixture.join();
    EXPECT_TRUE(failures.empty()) << failures.front();
    ASSERT_EQ(numbers.size(), 40u);
    EXPECT_EQ(std::set<std::uint32_t>(numbers.begin(), numbers.end()).size(), 40u) << "a number given twice";
    EXPECT_EQ(*numbers.begin(), 0x100u);
    EXPECT_EQ(*numbers.rbegin(), 0x100u + 39);
    EXPECT_EQ(FileNumber(), 0x100u + 40);
}

// What becomes of a number is decided by the outcome's data alone: once a
// block holding it may have gone to the chip it is never given back.
TEST_F(SerialNoStepTest, ANumberSentToAChipIsNeverGivenBack)
{
    JobOutcome done;
    done.Completed = true;
    done.SerialNoSent = true;
    JobOutcome writeRefusedAfterIt = done;
    writeRefusedAfterIt.Completed = false;
    writeRefusedAfterIt.Write = StepOutcome::Failed;
    JobOutcome goRefused = done;
    goRefused.Go = StepOutcome::Failed;
    JobOutcome stoppedAfterIt = writeRefusedAfterIt;
    stoppedAfterIt.Write = StepOutcome::NotAsked;
    stoppedAfterIt.Stopped = true;
    JobOutcome eraseFailed;
    eraseFailed.Erase = StepOutcome::Failed;
    JobOutcome stoppedBeforeIt;
    stoppedBeforeIt.Stopped = true;
    const struct {
        const char* name;
        JobOutcome outcome;
        bool ended;
        SerialNoFate fate;
        const char* cause;  // in the void line
    } cases[] = {
        {"done", done, true, SerialNoFate::Used, ""},
        {"a block after the number's refused", writeRefusedAfterIt, true, SerialNoFate::Void, "failed at write"},
        {"GO refused", goRefused, true, SerialNoFate::Void, "failed at go"},
        {"stopped mid-write", stoppedAfterIt, true, SerialNoFate::Void, "was stopped"},
        {"stopped, its write unfinished", [&] { JobOutcome o = writeRefusedAfterIt; o.Stopped = true; return o; }(), true,
         SerialNoFate::Void, "was stopped"},
        {"a mission the host gave up on", JobOutcome{}, false, SerialNoFate::Void, "not done"},
        {"erase failed", eraseFailed, true, SerialNoFate::Unsent, ""},
        {"stopped before the number's block", stoppedBeforeIt, true, SerialNoFate::Unsent, ""},
    };
    const TakenSerialNo taken = Take();
    for (const auto& c : cases) {
        EXPECT_EQ(FateOf(c.outcome, c.ended), c.fate) << c.name;
        if (c.fate == SerialNoFate::Void) {
            const std::string line = VoidSerialNoLine(taken, c.outcome, 1);
            EXPECT_EQ(line.rfind("AutoIncrement: number 0x00000100 void (sent to the chip, then ", 0), 0u) << line;
            EXPECT_NE(line.find(c.cause), std::string::npos) << c.name << ": " << line;
        }
    }
}

TEST_F(SerialNoStepTest, AnUnsentNumberGoesBackOnlyWhenNoLaterOneWasTaken)
{
    const TakenSerialNo first = Take();
    EXPECT_EQ(Stamped(), 0x100u);
    EXPECT_EQ(FileNumber(), 0x101u) << "saved before the chip is touched";
    EXPECT_EQ(GiveBackSerialNo(first, 1), "AutoIncrement: number 0x100 not used, given back");
    EXPECT_EQ(FileNumber(), 0x100u);

    const TakenSerialNo again = Take();
    const TakenSerialNo other = Take();  // another fixture took the next one meanwhile
    EXPECT_GT(other.Order, again.Order);
    EXPECT_EQ(GiveBackSerialNo(again, 1),
              "AutoIncrement: number 0x100 not used and skipped (a later one was taken meanwhile)");
    EXPECT_EQ(FileNumber(), 0x102u);

    // The last taken first: both go back.
    const TakenSerialNo third = Take();
    const TakenSerialNo fourth = Take();
    EXPECT_EQ(GiveBackSerialNo(fourth, 1), "AutoIncrement: number 0x00000103 not used, given back");
    EXPECT_EQ(GiveBackSerialNo(third, 1), "AutoIncrement: number 0x00000102 not used, given back");
    EXPECT_EQ(FileNumber(), 0x102u);
}

TEST_F(SerialNoStepTest, NumbersThatCannotBeStampedWholeAreRefusedBeforeAnything)
{
    struct Case {
        std::string address;
        std::string extra;  // another key line
        std::string said;
    };
    const Case cases[] = {
        {"0x07FFFFFE", "", "does not lie inside the program file 0x08000000-0x08000FFF"},
        {"0x08000FFE", "", "does not lie inside the program file"},  // half outside
        {"0x20000000", "", "does not lie inside the program file"},
        {"0x08000010", "rgSnInFlashOrEeprom=1\n", "set to EEPROM"},
        {"0x08000010", "medIncLen=\n", "\"Step:\" is not a usable number"},
    };
    for (const Case& c : cases) {
        WriteFile(settings, "[fmSerialNoSetting]\n" + c.extra + "cbUseID=1\nmedAddress=" + c.address
                                + "\nmedLength=4\nmedInit=0x100\nmedIncLen=1\nrgEndian=0\nrgSnInFlashOrEeprom=0\n"
                                  "cbSerialNoFormat=0\n");
        const std::string before = ReadText(settings);
        try {
            Take();
            ADD_FAILURE() << c.address << " " << c.extra << " was taken";
        } catch (const SerialNoRefused& refusal) {
            EXPECT_NE(std::string(refusal.what()).find(c.said), std::string::npos) << refusal.what();
        }
        EXPECT_EQ(ReadText(settings), before) << c.address;
        EXPECT_TRUE(std::all_of(engine->FirmwareImage.begin(), engine->FirmwareImage.begin() + 0x1000,
                                [](std::uint8_t b) { return b == 0xFF; }))
            << c.address;
    }
}

// The file is written as it was: a symbolic link stays one and the number
// reaches the file it leads to; owner and mode stay.
TEST_F(SerialNoStepTest, TheSettingsFileKeepsItsLinkOwnerAndMode)
{
    const std::string real = dir.File("real.ini");
    std::filesystem::rename(settings, real);
    std::filesystem::create_symlink("real.ini", settings);
    ASSERT_EQ(chmod(real.c_str(), 0664), 0);
    const bool root = geteuid() == 0;
    if (root) {
        ASSERT_EQ(chown(real.c_str(), 65534, 65534), 0);
    }

    Take();
    EXPECT_TRUE(std::filesystem::is_symlink(settings));
    EXPECT_EQ(FileNumber(), 0x101u);
    struct stat status {};
    ASSERT_EQ(stat(real.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0664u);
    if (root) {
        EXPECT_EQ(status.st_uid, 65534u);
        EXPECT_EQ(status.st_gid, 65534u);
    }
    EXPECT_NE(ReadText(real).find("medInit=0x00000101"), std::string::npos) << ReadText(real);
}

// A settings file nobody may write is refused before the image is stamped.
TEST_F(SerialNoStepTest, ASettingsFileThatCannotBeWrittenIsRefusedFirst)
{
    ASSERT_EQ(chmod(dir.Path().c_str(), 0755), 0);
    ASSERT_EQ(chmod(settings.c_str(), 0644), 0);
    const auto said = RunAsNobody([this] {
        try {
            Take();
            return std::string("taken");
        } catch (const SerialNoRefused& refusal) {
            return std::string(refusal.what()) + (Stamped() == 0xFFFFFFFF ? " (nothing stamped)" : " (stamped)");
        }
    });
    if (!said)
        GTEST_SKIP() << "needs root to run a step as nobody";
    EXPECT_NE(said->find("the settings folder may not be written (Permission denied)"), std::string::npos) << *said;
    EXPECT_NE(said->find("(nothing stamped)"), std::string::npos) << *said;
    EXPECT_EQ(FileNumber(), 0x100u);
}

// A number never leaves the room its bytes give it: the last ones are said
// before they run out, and the next is refused instead of wrapping round.
TEST_F(SerialNoStepTest, TheRangeIsCheckedBeforeANumberIsTakenAndNeverWraps)
{
    const struct {
        const char* format;  // cbSerialNoFormat
        const char* length;
        const char* init;
        std::vector<std::string> taken;  // then refused
        std::string largest;
    } cases[] = {
        {"0", "2", "0xFFFE", {"0xFFFE", "0xFFFF"}, "0xFFFF"},
        {"0", "2", "65534", {"65534", "0xFFFF"}, "0xFFFF"},
        {"1", "2", "9998", {"9998", "9999"}, "9999"},
        {"2", "2", "98", {"98", "99"}, "99"},
    };
    for (const auto& c : cases) {
        WriteFile(settings, std::string("[fmSerialNoSetting]\ncbUseID=1\nmedAddress=0x08000010\nmedLength=") + c.length
                                + "\nmedInit=" + c.init + "\nmedIncLen=1\ncbSerialNoFormat=" + c.format + "\n");
        for (const std::string& expected : c.taken) {
            const TakenSerialNo taken = Take();
            EXPECT_EQ(taken.Text, expected) << c.init;
            ASSERT_EQ(taken.Lines.size(), 2u) << c.init;
            EXPECT_NE(taken.Lines[1].find(expected == c.taken.back() ? "is the last number" : "only 1 numbers left"),
                      std::string::npos)
                << taken.Lines[1];
        }
        const std::string before = ReadText(settings);
        engine->FirmwareImage.fill(0xFF);
        try {
            Take();
            ADD_FAILURE() << c.init << ": a number past the range was taken";
        } catch (const SerialNoRefused& refusal) {
            EXPECT_NE(std::string(refusal.what()).find("the range is used up"), std::string::npos) << refusal.what();
            EXPECT_NE(std::string(refusal.what()).find("the largest is " + c.largest), std::string::npos)
                << refusal.what();
        }
        EXPECT_EQ(ReadText(settings), before);
        EXPECT_EQ(Stamped(), 0xFFFFFFFF) << "nothing stamped";
    }
    WriteFile(settings, "[fmSerialNoSetting]\nmedAddress=0x08000010\nmedLength=4\nmedInit=0x100\nmedIncLen=0\n");
    EXPECT_THROW(Take(), SerialNoRefused) << "a step of 0 gives every chip the same number";
}

// Taking and giving back write medInit alone, over what the file holds:
// whatever else was changed meanwhile (the window's dialog) stays. The
// window writes only the fields its operator changed.
TEST_F(SerialNoStepTest, OnlyTheChangedKeysAreWrittenOverWhatTheFileHoldsNow)
{
    WriteFile(settings, "; kept\n[fmSerialNoSetting]\nmedInit=0x100\nmedAddress=0x08000010\nmedLength=4\n\n"
                        "[Other]\nkey=value\n");
    const TakenSerialNo taken = Take();
    const PrivateProfile after(settings);
    EXPECT_EQ(FileNumber(), 0x101u);
    for (const char* key : {"cbUseID", "medIncLen", "rgEndian", "rgSnInFlashOrEeprom", "cbSerialNoFormat"})
        EXPECT_FALSE(after.KeyExists(SerialNoSection, key)) << key << " written by a take";
    EXPECT_EQ(after.ReadString("Other", "key", ""), "value");
    // The window moves the address while the number is out.
    SerialNoSettings shown = Section();
    shown.medInit = "0x100";  // as the dialog showed it when opened
    SerialNoSettings edited = shown;
    edited.medAddress = "0x08000020";
    const SerialNoSettings now = SaveSerialNoChanges(settings, shown, edited, 1);
    EXPECT_EQ(now.medAddress, "0x08000020");
    EXPECT_EQ(now.medInit, "0x00000101") << "the dialog wound the number back";
    GiveBackSerialNo(taken, 1);
    EXPECT_EQ(Section().medAddress, "0x08000020") << "giving back rewrote the section from an older copy";
    EXPECT_EQ(FileNumber(), 0x100u);
    // The demonstration steps the file's number, by the file's section.
    EXPECT_EQ(StepSavedSerialNo(settings, 1).medInit, "0x00000101");
    EXPECT_EQ(FileNumber(), 0x101u);
}

// Another process holds the lock: the wait says who after a second, and a
// stop (Ctrl+C, the window's Stop) ends it at once with nothing taken.
TEST_F(SerialNoStepTest, AWaitForTheLockSaysWhoHoldsItAndEndsAtAStop)
{
    int ready[2];
    int release[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(release), 0);
    const pid_t holder = fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        const SettingsFileLock lock(settings);
        char byte = 1;
        if (write(ready[1], &byte, 1) != 1 || read(release[0], &byte, 1) < 0)
            _exit(1);
        _exit(0);
    }
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    std::string said;
    const LockWait wait{[&] { return !said.empty(); }, [&](const std::string& line) { said = line; }};
    EXPECT_THROW(Take(wait), LockWaitStopped);
    EXPECT_NE(said.find("held by process " + std::to_string(holder)), std::string::npos) << said;
    EXPECT_EQ(FileNumber(), 0x100u);
    EXPECT_EQ(Stamped(), 0xFFFFFFFF);
    ASSERT_EQ(write(release[1], &byte, 1), 1);
    int status = -1;
    ASSERT_EQ(waitpid(holder, &status, 0), holder);
    EXPECT_EQ(Take().Text, "0x100") << "the lock is free again";
    for (int fd : {ready[0], ready[1], release[0], release[1]})
        close(fd);
}

// Root with a narrow umask takes a number from a user's settings file, as a
// line's service might: the lock file, the settings file and the program
// log stay the user's, who goes on taking numbers.
TEST_F(SerialNoStepTest, ARunAsRootLeavesTheFilesToTheirOwner)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root";
    const uid_t user = 65534;
    ASSERT_EQ(chmod(dir.Path().c_str(), 0755), 0);
    ASSERT_EQ(chmod(settings.c_str(), 0640), 0);
    ASSERT_EQ(chown(dir.Path().c_str(), user, user), 0);
    ASSERT_EQ(chown(settings.c_str(), user, user), 0);
    const mode_t umaskBefore = umask(077);
    Take();
    AppendProgramLogNow(ProgramLogPath(settings), "root's line", settings);
    umask(umaskBefore);
    for (const std::string& file : {settings, settings + ".lock", ProgramLogPath(settings)}) {
        struct stat status {};
        ASSERT_EQ(stat(file.c_str(), &status), 0) << file;
        EXPECT_EQ(status.st_uid, user) << file;
        EXPECT_EQ(status.st_gid, user) << file;
        EXPECT_EQ(status.st_mode & 0777, 0640u) << file;
    }
    const auto said = RunAsUser(user, user, {}, [this] {
        try {
            const std::string number = Take().Text;
            return number + (AppendProgramLogNow(ProgramLogPath(settings), "owner's line", settings) ? " logged" : "");
        } catch (const std::exception& error) {
            return std::string(error.what());
        }
    });
    ASSERT_TRUE(said);
    EXPECT_EQ(*said, "0x00000101 logged");
    EXPECT_EQ(FileNumber(), 0x102u);
}

// A settings file a group shares, in a folder that gives its files the
// group: a member takes numbers without owning the file, and the file stays
// the group's to write.
TEST_F(SerialNoStepTest, AMemberOfTheSettingsFilesGroupTakesNumbers)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root";
    const gid_t line = 4242;
    const uid_t member = 4243;
    ASSERT_EQ(chown(dir.Path().c_str(), 0, line), 0);
    ASSERT_EQ(chmod(dir.Path().c_str(), 02775), 0);
    ASSERT_EQ(chown(settings.c_str(), 0, line), 0);
    ASSERT_EQ(chmod(settings.c_str(), 0664), 0);
    const auto said = RunAsUser(member, member, {line}, [this] {
        try {
            std::string numbers;
            for (int chip = 0; chip < 2; ++chip)
                numbers += Take().Text + " ";
            return numbers;
        } catch (const std::exception& error) {
            return std::string(error.what());
        }
    });
    ASSERT_TRUE(said);
    EXPECT_EQ(*said, "0x100 0x00000101 ");
    EXPECT_EQ(FileNumber(), 0x102u);
    for (const std::string& file : {settings, settings + ".lock"}) {
        struct stat status {};
        ASSERT_EQ(stat(file.c_str(), &status), 0) << file;
        EXPECT_EQ(status.st_gid, line) << file;
        EXPECT_EQ(status.st_mode & 0777, 0664u) << file;
    }
}

}  // namespace
}  // namespace brimvo
