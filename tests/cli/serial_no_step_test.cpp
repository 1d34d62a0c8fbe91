// The serial-number step both fronts run: numbers taken under the settings
// file's lock by several processes at once, given back or skipped after a
// failed chip, refused before anything is stamped, and the settings file
// written as it was (owner, mode, symbolic link).

#include "EngineFields.h"
#include "PrivateProfile.h"
#include "SerialNoStep.h"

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
    // As the command line takes one: the section as it read it once, its
    // number the one it last saw in the file.
    TakenSerialNo Take()
    {
        const SerialNoSettings front = Section();
        return TakeSerialNo(*engine, settings, front, front.medInit, 1);
    }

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
                    const SerialNoSettings section = ReadSerialNoSettings(PrivateProfile(settings));
                    TakeSerialNo(*own, settings, section, section.medInit, 1);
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

TEST_F(SerialNoStepTest, AFailedChipGivesItsNumberBackUnlessALaterOneWasTaken)
{
    JobOutcome failed;
    failed.Write = StepOutcome::Failed;
    SerialNoSettings settled;

    const TakenSerialNo first = Take();
    EXPECT_EQ(Stamped(), 0x100u);
    EXPECT_EQ(FileNumber(), 0x101u) << "saved before the chip is touched";
    auto line = SettleSerialNo(first, failed, 1, settled);
    ASSERT_TRUE(line);
    EXPECT_EQ(*line, "AutoIncrement: number 0x100 not used, given back");
    EXPECT_EQ(FileNumber(), 0x100u);
    EXPECT_EQ(settled.medInit, "0x100");

    const TakenSerialNo again = Take();
    const TakenSerialNo other = Take();  // another fixture took the next one meanwhile
    line = SettleSerialNo(again, failed, 1, settled);
    ASSERT_TRUE(line);
    EXPECT_EQ(*line, "AutoIncrement: number 0x100 not used and skipped (a later one was taken meanwhile)");
    EXPECT_EQ(FileNumber(), 0x102u);

    // A chip that holds its number keeps it counted.
    JobOutcome counted;
    counted.SerialNoCounted = true;
    EXPECT_FALSE(SettleSerialNo(other, counted, 1, settled));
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

}  // namespace
}  // namespace brimvo
