#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>
#include <stdexcept>
#include <string>
#include <vector>

#include "WaitFor.h"
#include "TestFiles.h"
#include "command_server.h"
#include "data_frames.h"
#include "data_server.h"
#include "machine_controller.h"
#include "machine_state.h"
#include "station_folders.h"

namespace ostrevan {
namespace {

namespace fs = std::filesystem;
using testsupport::ReadText;
using testsupport::TempFolder;
using testsupport::WriteFile;
using namespace std::chrono_literals;

using testsupport::WaitFor;

class StationController : public ::testing::Test {
protected:
    StationController() { OverrideBaseFolder(m_Base.Path().string()); }
    ~StationController() override { OverrideBaseFolder(""); }

    // A learning worker that records what the controller asked of it.
    LearningControl RecordingWorker()
    {
        LearningControl control;
        control.forgetLearningThread = [this] { m_Calls.push_back("forget"); };
        control.setAdaptiveResult = [this](int result) { m_Calls.push_back("adaptive " + std::to_string(result)); };
        control.setTapeResult = [this](int result) { m_Calls.push_back("tape " + std::to_string(result)); };
        return control;
    }

    bool StartConnected(CMachineController& controller)
    {
        NETWORK_PARAMS params;
        params.ipAddress = "127.0.0.1";
        params.commandPort = m_Server.Port();
        controller.StartNetwork(params);
        return WaitFor([&] { return controller.CommandChannel().IsConnected(); });
    }

    int Requests(std::uint16_t code) const
    {
        int count = 0;
        for (const auto& frame : m_Server.Received())
            count += frame.header.code == code ? 1 : 0;
        return count;
    }

    machinesim::MachineState m_Machine;
    machinesim::CommandServer m_Server{m_Machine, "127.0.0.1", 0};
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

TEST_F(StationController, NothingIsAskedOfAChannelThatIsNotConnected)
{
    CMachineController controller;
    controller.SetLearningControl(RecordingWorker());
    std::string text = "kept";
    EXPECT_FALSE(controller.ReadSerialNumber(text));
    EXPECT_EQ(text, "kept");
    EXPECT_FALSE(controller.AbortAdaptiveLearning());
    EXPECT_FALSE(controller.AbortTapeLearning());
    EXPECT_TRUE(m_Calls.empty());
    EXPECT_TRUE(m_Server.Received().empty());
}

TEST_F(StationController, ReadsTheSerialNumberFromTheMachine)
{
    CMachineController controller;
    ASSERT_TRUE(StartConnected(controller));
    std::string text;
    ASSERT_TRUE(controller.ReadSerialNumber(text));
    EXPECT_EQ(text, "KV2026001234");
    EXPECT_EQ(Requests(0x0703), 1);

    m_Server.InjectFault(machinesim::CommandFault::DropMidReply, 0x0703, 1);
    text = "kept";
    EXPECT_FALSE(controller.ReadSerialNumber(text));
}

TEST_F(StationController, LearningAbortsLetTheThreadGoAndFailTheResult)
{
    CMachineController controller;
    ASSERT_TRUE(StartConnected(controller));
    controller.SetLearningControl(RecordingWorker());
    EXPECT_TRUE(controller.AbortAdaptiveLearning());
    EXPECT_TRUE(controller.AbortTapeLearning());
    EXPECT_EQ(m_Calls, (std::vector<std::string>{"forget", "adaptive -1", "forget", "tape -1"}));

    CMachineController withoutWorker;
    ASSERT_TRUE(StartConnected(withoutWorker));
    EXPECT_TRUE(withoutWorker.AbortAdaptiveLearning());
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

// The frame's callbacks write into the data log on the dispatcher thread;
// closing the controller in the middle of a batch waits for the one running
// and lets the data log go only after it.
TEST_F(StationController, ClosingDuringABatchEndsTheDispatcherBeforeTheDataLog)
{
    machinesim::DataServer dataServer("127.0.0.1", 0);
    auto controller = std::make_unique<CMachineController>();
    CDataLog& dataLog = controller->DataLog();
    std::atomic<int> images{0};
    controller->DataChannel().SetSerialImageCallback(
        [&dataLog, &images](int index, const std::uint8_t*, std::size_t, int, int, int, float) {
            if (++images == 2)
                std::this_thread::sleep_for(100ms);  // the controller is being closed meanwhile
            dataLog.AppendSnLog("SN" + std::to_string(index));
        });
    NETWORK_PARAMS params;
    params.ipAddress = "127.0.0.1";
    params.commandPort = m_Server.Port();
    params.dataPort = dataServer.Port();
    controller->StartNetwork(params);
    ASSERT_TRUE(WaitFor([&] { return controller->DataChannel().IsConnected(); }));
    const std::string snLog = controller->SnLogPath();
    ASSERT_TRUE(dataServer.Push(machinesim::SampleBatch(50), 4096));
    ASSERT_TRUE(WaitFor([&] { return images >= 2; }));
    controller.reset();
    const std::string lines = ReadText(snLog);
    EXPECT_TRUE(lines.starts_with("SN0\nSN1\n")) << lines;
    EXPECT_EQ(static_cast<int>(std::count(lines.begin(), lines.end(), '\n')), images.load());
}

}  // namespace
}  // namespace ostrevan
