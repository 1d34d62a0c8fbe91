#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "TestFiles.h"
#include "machine_controller.h"
#include "station_folders.h"

namespace ostrevan {
namespace {

namespace fs = std::filesystem;
using testsupport::ReadText;
using testsupport::TempFolder;
using testsupport::WriteFile;

class StationController : public ::testing::Test {
protected:
    StationController() { OverrideBaseFolder(m_Base.Path().string()); }
    ~StationController() override { OverrideBaseFolder(""); }

    // A command side that records what the controller asked of it.
    ControllerCommandSide RecordingSide(bool connected, int readResult)
    {
        ControllerCommandSide side;
        side.isConnected = [connected] { return connected; };
        side.readSerialNumber = [this, readResult](std::string& text) {
            m_Calls.push_back("read");
            text = "AB12345678";
            return readResult;
        };
        side.forgetLearningThread = [this] { m_Calls.push_back("forget"); };
        side.setAdaptiveResult = [this](int result) { m_Calls.push_back("adaptive " + std::to_string(result)); };
        side.setTapeResult = [this](int result) { m_Calls.push_back("tape " + std::to_string(result)); };
        return side;
    }

    TempFolder m_Base;
    std::vector<std::string> m_Calls;
};

TEST_F(StationController, MakesTheLogFolderAndKeepsBothLogsThere)
{
    CMachineController controller;
    EXPECT_TRUE(fs::is_directory(m_Base.Path() / "Log"));
    EXPECT_EQ(controller.ErrLogPath(), (m_Base.Path() / "Log" / "ErrLog.txt").string());
    EXPECT_EQ(controller.SnLogPath(), (m_Base.Path() / "Log" / "SNLog.txt").string());

    controller.DataLog().AppendSnLog("AB12345678");
    controller.DataLog().AppendErrLog("命令通道断开\n");
    EXPECT_EQ(ReadText(controller.SnLogPath()), "AB12345678\n");
    EXPECT_EQ(ReadText(controller.ErrLogPath()), "命令通道断开\n");
}

TEST_F(StationController, LogFolderThatCannotBeMadeStopsTheStart)
{
    WriteFile(m_Base.Path() / "Log", std::string_view("a file where the folder belongs"));
    try {
        CMachineController controller;
        ADD_FAILURE() << "constructed without a log folder";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Log文件夹丢失且无法创建！");
    }
}

TEST_F(StationController, ErrorLogThatCannotBeOpenedGoesToTheCallback)
{
    CMachineController controller;
    std::vector<std::string> shown;
    controller.SetErrorTextCallback([&](const std::string& text) { shown.push_back(text); });
    fs::create_directory(controller.ErrLogPath());  // no file can be opened there
    controller.DataLog().AppendErrLog("x");
    EXPECT_EQ(shown, std::vector<std::string>{"错误保存日志打开失败！路径：" + controller.ErrLogPath()});
}

TEST_F(StationController, CommandOperationsNeedAConnectedChannel)
{
    const struct {
        const char* name;
        bool connected;
        int readResult;
        bool readOk;
        bool abortOk;
        std::vector<std::string> calls;
    } cases[] = {
        {"not connected", false, 0, false, false, {}},
        {"read succeeds", true, 0, true, true, {"read", "forget", "adaptive -1", "forget", "tape -1"}},
        {"read status above 0", true, 3, true, true, {"read", "forget", "adaptive -1", "forget", "tape -1"}},
        {"read fails", true, -1, false, true, {"read", "forget", "adaptive -1", "forget", "tape -1"}},
    };
    for (const auto& c : cases) {
        CMachineController controller;
        m_Calls.clear();
        controller.SetCommandSide(RecordingSide(c.connected, c.readResult));
        std::string text;
        EXPECT_EQ(controller.ReadSerialNumber(text), c.readOk) << c.name;
        EXPECT_EQ(controller.AbortAdaptiveLearning(), c.abortOk) << c.name;
        EXPECT_EQ(controller.AbortTapeLearning(), c.abortOk) << c.name;
        EXPECT_EQ(m_Calls, c.calls) << c.name;
    }

    CMachineController withoutChannel;
    std::string text;
    EXPECT_FALSE(withoutChannel.ReadSerialNumber(text));
    EXPECT_FALSE(withoutChannel.AbortAdaptiveLearning());
}

TEST_F(StationController, BatchPathIsTheSaveFolderAndTheBatchFolder)
{
    CMachineController controller;
    fs::create_directory(m_Base.Path() / "WholeImg");
    SAVE_OPTIONS options{1, 1, 1, (m_Base.Path() / "WholeImg").string(), ""};
    controller.DataLog().SetSaveOptions(options);
    std::tm time{};
    time.tm_year = 2027 - 1900;
    time.tm_mon = 0;
    time.tm_mday = 2;
    time.tm_hour = 23;
    time.tm_min = 59;
    time.tm_sec = 58;
    controller.DataLog().MakeBatchFolder(time);
    EXPECT_EQ(controller.GetBatchPath(), (m_Base.Path() / "WholeImg" / "270102" / "235958").string());
    EXPECT_TRUE(controller.DataLog().CheckSaveFolder());
}

}  // namespace
}  // namespace ostrevan
