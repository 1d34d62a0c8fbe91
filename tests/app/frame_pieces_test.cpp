// The frame's small rules: the blocks it builds, the scheme compare, the
// serial-number text, the dated folders it deletes, the instance lock and
// the worker.

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "TestFiles.h"
#include "config_files.h"
#include "dated_folders.h"
#include "frame_blocks.h"
#include "frame_worker.h"
#include "instance_lock.h"

namespace ostrevan {
namespace {

namespace fs = std::filesystem;
using testsupport::TempFolder;
using testsupport::WriteFile;
using namespace std::chrono_literals;

// Checks the frame's standalone helpers, none of which needs a frame or a machine. The block
// builders and the status clearer give fixed starting values. SchemeBytesEqual compares only a
// window of the settings body, while SerialNumberText and LearningFlag turn raw values into
// display text and a flag. The DatedFolders fixture builds a real folder tree with links pointing
// outside it, and the lock and worker tests cover refusal, take-over and stopping.
TEST(FrameBlocks, MachineStateAndPotentiometerBlockStartSettled)
{
    const POTENTIOMETER_BLOCK block = InitPotentiometerBlock();
    EXPECT_EQ(block.word0, 0u);
    EXPECT_EQ(block.word1, 1050u);
    const MACHINE_STATE state = InitMachineState();
    EXPECT_EQ(state.values[0], 0u);
    EXPECT_EQ(state.potentiometers.word1, 1050u);
    for (const auto& channel : state.potentiometers.channels) {
        EXPECT_EQ(channel.state, 2u);
        EXPECT_EQ(channel.select, 0u);
    }
    // A cleared status is all zero except words 1 and 7, which are -1; the tuning tests expect
    // word 1 back at -1 once the machine is lost.
    const DEVICE_STATUS status = ClearedDeviceStatus();
    for (std::size_t i = 0; i < status.words.size(); ++i)
        EXPECT_EQ(status.words[i], (i == 1 || i == 7) ? -1 : 0) << i;
}

TEST(FrameBlocks, SchemeCompareCoversBytes36To135Only)
{
    // Each case sets one byte in an otherwise zero copy: bytes 36 to 135 inclusive are compared,
    // so 35 and 136, just outside, change nothing.
    const struct {
        std::size_t byte;
        bool equal;
    } cases[] = {{0, true}, {35, true}, {36, false}, {52, false}, {55, false}, {87, false}, {88, false},
                 {135, false}, {136, true}, {1159, true}};
    for (const auto& c : cases) {
        std::array<std::uint8_t, kSettingsBodySize> a{};
        std::array<std::uint8_t, kSettingsBodySize> b{};
        b[c.byte] = 1;
        EXPECT_EQ(SchemeBytesEqual(a, b), c.equal) << c.byte;
    }
}

TEST(FrameBlocks, SerialNumberShowsInGroupsOfFour)
{
    // The text is "SN: " followed by groups of four characters joined by spaces, with at least
    // three groups: "ABCDEF" leaves an empty third group and a trailing space, and "" gives three
    // spaces.
    EXPECT_EQ(SerialNumberText("ABCDEFGHIJKL"), "SN: ABCD EFGH IJKL");
    EXPECT_EQ(SerialNumberText("ABCDEF"), "SN: ABCD EF ");
    EXPECT_EQ(SerialNumberText(""), "SN:   ");
    // Longer numbers and characters of more than one byte show whole.
    EXPECT_EQ(SerialNumberText("KV2026001234567"), "SN: KV20 2600 1234 567");
    // Grouping counts characters, not bytes: each of the two wide characters takes a single place
    // in its group.
    EXPECT_EQ(SerialNumberText("KV20号码0012345"), "SN: KV20 号码00 1234 5");
}

TEST(FrameBlocks, LearningFlagFromResultAndCount)
{
    const struct {
        std::int32_t result, count, flag;
    } cases[] = {{0, 5, 1}, {0, 0, 2}, {1, 3, 1}, {1, 0, 3}, {2, 0, 1}, {-1, 0, 1}};
    for (const auto& c : cases)
        EXPECT_EQ(LearningFlag(c.result, c.count), c.flag) << c.result << ", " << c.count;
}

class DatedFolders : public ::testing::Test {
protected:
    // Four dated folders and "other" each get a nested file; beside them sit a loose file and two
    // links into a separate folder, one named like a date and one inside "other".
    DatedFolders()
    {
        for (const char* name : {"240101", "240102", "240103", "240104", "other"}) {
            fs::create_directories(Base() / "ErrorData" / name / "inner");
            WriteFile(Base() / "ErrorData" / name / "inner" / "data.res", "x");
        }
        WriteFile(Base() / "ErrorData" / "notes.txt", "stays");
        fs::create_directories(m_Outside.Path() / "precious");
        WriteFile(m_Outside.Path() / "precious" / "keep.txt", "keep");
        fs::create_directory_symlink(m_Outside.Path() / "precious", Base() / "ErrorData" / "240100");
        fs::create_directory_symlink(m_Outside.Path() / "precious", Base() / "ErrorData" / "other" / "link");
    }

    fs::path Base() const { return m_Base.Path(); }

    TempFolder m_Base;
    TempFolder m_Outside;
};

TEST_F(DatedFolders, TheRetainedThreeDaysStayAndNothingIsFollowedThroughALink)
{
    const std::string config = m_Base.File("config.ini");
    WriteFile(config, "[RetainFolder]\nFolder1=240103\nFolder2=240102\nFolder3=240101\n");
    // Adding 240104 puts it first and drops the oldest, 240101, so three dates stay retained.
    ASSERT_TRUE(UpdateRetainFolders(config, "240104"));
    std::vector<std::string> retained;
    ASSERT_TRUE(ReadRetainFolders(retained, config));
    EXPECT_EQ(retained, (std::vector<std::string>{"240104", "240103", "240102"}));

    // The returned list names what was deleted. The link 240100 is neither listed nor removed, and
    // deleting "other" does not reach through its link.
    EXPECT_EQ(DeleteOtherDatedFolders(Base().string(), "ErrorData", retained),
              (std::vector<std::string>{"240101", "other"}));
    for (const char* name : {"240102", "240103", "240104"})
        EXPECT_TRUE(fs::is_directory(Base() / "ErrorData" / name)) << name;
    EXPECT_TRUE(fs::exists(Base() / "ErrorData" / "notes.txt"));
    EXPECT_TRUE(fs::is_symlink(Base() / "ErrorData" / "240100"));
    EXPECT_TRUE(fs::exists(m_Outside.Path() / "precious" / "keep.txt"));
}

TEST_F(DatedFolders, AFolderThatIsALinkOrABaseThatIsEmptyOrTheRootDeletesNothing)
{
    fs::create_directories(m_Outside.Path() / "WholeImg" / "231231");
    fs::create_directory_symlink(m_Outside.Path() / "WholeImg", Base() / "WholeImg");
    // A base subfolder that is itself a link deletes nothing behind it; an empty base, the root
    // and ".." as the folder all return an empty list.
    EXPECT_TRUE(DeleteOtherDatedFolders(Base().string(), "WholeImg", {}).empty());
    EXPECT_TRUE(fs::is_directory(m_Outside.Path() / "WholeImg" / "231231"));

    EXPECT_TRUE(DeleteOtherDatedFolders("", "ErrorData", {}).empty());
    EXPECT_TRUE(DeleteOtherDatedFolders("/", "tmp", {}).empty());
    EXPECT_TRUE(DeleteOtherDatedFolders(Base().string(), "..", {}).empty());
    EXPECT_TRUE(fs::is_directory(Base() / "ErrorData" / "240101"));
}

TEST(InstanceLockTest, ASecondHolderIsRefusedAndALeftOverFileIsTakenOver)
{
    TempFolder folder;
    {
        InstanceLock first;
        // A second holder is refused while the first lives. Once both are gone, the lock file
        // stays but a new holder takes it over, and a folder that does not exist fails with error
        // text.
        ASSERT_EQ(first.Acquire(folder.Path().string(), "Station"), InstanceLock::Result::Acquired);
        InstanceLock second;
        EXPECT_EQ(second.Acquire(folder.Path().string(), "Station"), InstanceLock::Result::AlreadyRunning);
    }
    // The file stays behind without a holder.
    InstanceLock again;
    EXPECT_EQ(again.Acquire(folder.Path().string(), "Station"), InstanceLock::Result::Acquired);
    InstanceLock missing;
    EXPECT_EQ(missing.Acquire((folder.Path() / "none").string(), "Station"), InstanceLock::Result::Failed);
    EXPECT_FALSE(missing.Error().empty());
}

TEST(FrameWorkerTest, RunsTasksInOrderAndStopInterruptsAStuckOne)
{
    FrameWorker worker;
    std::vector<int> order;
    for (int i = 0; i < 5; ++i)
        worker.Run([&order, i] { order.push_back(i); });
    std::atomic<bool> release{false};
    // Only Stop's callback sets release, so the stuck task spins until Stop calls it; the task
    // queued behind it has not run after Stop, and neither has one given to Run afterwards.
    worker.Run([&release] {
        while (!release)
            std::this_thread::sleep_for(1ms);
    });
    bool lateRan = false;
    worker.Run([&lateRan] { lateRan = true; });
    worker.Stop(100ms, [&release] { release = true; });
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_FALSE(lateRan);
    worker.Run([&lateRan] { lateRan = true; });
    EXPECT_FALSE(lateRan);
}

}  // namespace
}  // namespace ostrevan
