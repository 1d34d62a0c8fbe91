// The frame's logic against the simulated machine, without a window: the
// test thread plays the window's thread by running what the frame posts.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <regex>
#include <thread>

#include "TestFiles.h"
#include "data_frames.h"
#include "private_profile.h"
#include "scheme_parser.h"
#include "station_frame.h"
#include "upgrade_file_builder.h"

namespace ostrevan {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Fixture whose scheme name is "不配置"; with it the frame neither reads nor writes the machine's
// settings, as LeavesTheMachineSettingsAlone checks.
class StationFrameWithoutScheme : public StationFrame {
protected:
    StationFrameWithoutScheme() : StationFrame("不配置") {}
};

TEST_F(StationFrame, LinkUpLightsTheLampsShowsTheSerialNumberAndWritesTheScheme)
{
    FrameCore& frame = Start();
    ASSERT_TRUE(LinkedUp());
    ASSERT_TRUE(PumpUntil([&] { return frame.Data().SchemeResult() == 1; }));
    EXPECT_EQ(m_Host.status.serialNumberColour, kGoodColour);

    // Notice, serial number, device status, then the scheme: read, then
    // written because the machine held other settings.
    using namespace command;
    // The notice must have arrived at all before its position can anchor the ordering checks
    // below.
    const int notice = FirstRequest(kLinkNotify);
    ASSERT_GE(notice, 0);
    EXPECT_LT(notice, FirstRequest(kReadSerialNumber));
    EXPECT_LT(FirstRequest(kReadSerialNumber), FirstRequest(kReadDeviceStatus));
    EXPECT_LT(FirstRequest(kReadDeviceStatus), FirstRequest(kReadSettings));
    EXPECT_LT(FirstRequest(kReadSettings), FirstRequest(kWriteSettings));

    MACHINE_SETTINGS parsed;
    // Parses the "标准" scheme separately, from the frame's own paths, so the machine's settings can
    // be compared with exactly the scheme's body.
    ASSERT_TRUE(ParseScheme(frame.Paths(), parsed.body, "标准", {}));
    {
        std::lock_guard lock(m_Machine.state.lock);
        EXPECT_EQ(m_Machine.state.settings.body, parsed.body);
    }
    // The serial number read at link-up is logged as one line ending in a newline.
    EXPECT_EQ(testsupport::ReadText(fs::path(m_Base.Path()) / "Log/SNLog.txt"), "KV2026001234\n");
    EXPECT_NE(std::find(m_Host.pageCalls.begin(), m_Host.pageCalls.end(), "update 1 16"), m_Host.pageCalls.end());

    // The keep-alive keeps reporting the link up; nothing starts again.
    PumpFor(2500ms);
    // After 2.5 s of keep-alive, the notice and serial-number reads each still count 1, so link-up
    // did not run again.
    EXPECT_EQ(m_Machine.Requests(kLinkNotify), 1);
    EXPECT_EQ(m_Machine.Requests(kReadSerialNumber), 1);
}

TEST_F(StationFrame, SchemeTheMachineAlreadyHoldsIsNotWrittenAgain)
{
    FrameCore& frame = Start();
    ASSERT_TRUE(LinkedUp());
    ASSERT_TRUE(PumpUntil([&] { return frame.Data().SchemeResult() == 1; }));
    ASSERT_EQ(m_Machine.Requests(command::kWriteSettings), 1);

    // The dropped connection forces a second link-up. Its settings read finds the scheme already
    // in place, so the write count stays at 1 while the notice count reaches 2.
    m_Machine.Commands().DropConnection();
    ASSERT_TRUE(PumpUntil([&] {
        return m_Machine.Requests(command::kReadSettings) >= 2 && frame.Data().SchemeResult() == 1;
    }));
    EXPECT_EQ(m_Machine.Requests(command::kWriteSettings), 1);
    EXPECT_EQ(m_Machine.Requests(command::kLinkNotify), 2);
}

TEST_F(StationFrameWithoutScheme, LeavesTheMachineSettingsAlone)
{
    Start();
    ASSERT_TRUE(LinkedUp());
    PumpFor(500ms);
    EXPECT_EQ(m_Machine.Requests(command::kReadSettings), 0);
    EXPECT_EQ(m_Machine.Requests(command::kWriteSettings), 0);
}

TEST_F(StationFrame, MachineGoneTurnsTheLampsRedAndItsReturnBringsThemBack)
{
    FrameCore& frame = Start();
    ASSERT_TRUE(LinkedUp());
    ASSERT_TRUE(PumpUntil([&] { return frame.Data().SchemeResult() == 1; }));

    // Once the network is gone, the lamps go out, the serial text falls back, and the scheme
    // result, device status words and learning flag are cleared to -1.
    m_Machine.StopNetwork();
    ASSERT_TRUE(PumpUntil([&] {
        const auto& status = m_Host.status;
        return !status.commandLamp && !status.dataLamp && status.serialNumberText == "无SN码信息";
    }));
    EXPECT_EQ(m_Host.status.serialNumberColour, kBadColour);
    EXPECT_EQ(frame.Data().SchemeResult(), -1);
    EXPECT_EQ(frame.Data().DeviceStatus().words[1], -1);
    EXPECT_EQ(frame.Data().DeviceStatus().words[7], -1);
    EXPECT_EQ(frame.Data().Flags().tapeLearning, -1);

    m_Machine.StartNetwork();
    EXPECT_TRUE(LinkedUp());
}

TEST_F(StationFrame, MachineWithoutSerialNumberIsAskedAgainByTimerFive)
{
    {
        std::lock_guard lock(m_Machine.state.lock);
        m_Machine.state.serialNumber.clear();
    }
    FrameCore& frame = Start();
    ASSERT_TRUE(LinkedUp("SN码获取失败！"));
    EXPECT_EQ(m_Host.status.serialNumberColour, kBadColour);
    // An empty serial number arms the retry timer at 500 ms and sets the retry flag.
    EXPECT_EQ(m_Host.timers[timer::kSerialNumberRetry], 500);
    EXPECT_TRUE(frame.Flags().serialNumberRetry);

    // Ticks while calibrating ask nothing.
    frame.Flags().calibration = true;
    const int asked = m_Machine.Requests(command::kReadSerialNumber);
    frame.OnTimer(timer::kSerialNumberRetry);
    PumpFor(200ms);
    EXPECT_EQ(m_Machine.Requests(command::kReadSerialNumber), asked);
    frame.Flags().calibration = false;

    {
        std::lock_guard lock(m_Machine.state.lock);
        m_Machine.state.serialNumber = "AB12CD34EF56";
    }
    ASSERT_TRUE(PumpUntil([&] {
        // No real timer fires in these tests, so the predicate ticks the retry itself on every
        // pump until the number is shown.
        frame.OnTimer(timer::kSerialNumberRetry);
        return m_Host.status.serialNumberText == "SN: AB12 CD34 EF56";
    }));
    // A successful retry removes the timer and clears the flag.
    EXPECT_EQ(m_Host.timers.count(timer::kSerialNumberRetry), 0u);
    EXPECT_FALSE(frame.Flags().serialNumberRetry);
}

// A retry whose answer comes in just after the link dropped shows nothing:
// the number belongs to a link that is gone.
TEST_F(StationFrame, SerialNumberRetryAnsweredAfterTheLinkDroppedIsNotShown)
{
    {
        std::lock_guard lock(m_Machine.state.lock);
        m_Machine.state.serialNumber.clear();
    }
    FrameCore& frame = Start();
    ASSERT_TRUE(LinkedUp("SN码获取失败！"));
    {
        std::lock_guard lock(m_Machine.state.lock);
        m_Machine.state.serialNumber = "AB12CD34EF56";
    }
    frame.OnTimer(timer::kSerialNumberRetry);
    std::atomic<bool> readDone{false};
    // Queued on the worker behind the retry's read, this task runs only after that read is done.
    // The answer it posted is therefore already waiting when TakePosted removes it from the host.
    frame.RunOnWorker([&] { readDone = true; });  // after the retry's read
    for (int wait = 0; wait < 3000 && !readDone; ++wait)
        std::this_thread::sleep_for(1ms);
    ASSERT_TRUE(readDone);
    auto answered = m_Host.TakePosted();

    m_Machine.StopNetwork();
    ASSERT_TRUE(PumpUntil([&] { return !m_Host.status.commandLamp; }));
    // The stale answer runs only now, after the command lamp has gone out.
    for (auto& task : answered)
        task();
    EXPECT_EQ(m_Host.status.serialNumberText, "无SN码信息");
    EXPECT_EQ(m_Host.status.serialNumberColour, kBadColour);
    const fs::path log = fs::path(m_Base.Path()) / "Log/SNLog.txt";
    // The number must not reach the log either: the file is absent or lacks it.
    EXPECT_TRUE(!fs::exists(log) || testsupport::ReadText(log).find("AB12CD34EF56") == std::string::npos);
}

// The UpgradeFileKey setting deciphers upgrade files in place of the
// built-in key.
TEST_F(StationFrame, UpgradeFilesAreReadWithTheConfiguredKey)
{
    Rc4Key key{};
    std::string hex;
    for (std::size_t i = 0; i < key.size(); ++i) {
        // Key byte i is i * 7 + 3, so the first bytes are 3, 10, 17. Each byte becomes two
        // upper-case hex digits, for example 10 becomes "0A".
        key[i] = static_cast<std::uint8_t>(i * 7 + 3);
        char digits[3];
        std::snprintf(digits, sizeof digits, "%02X", key[i]);
        hex += digits;
    }
    ASSERT_TRUE(WriteProfileString(m_Base.ConfigFile(), "FileKeys", "UpgradeFileKey", hex));
    const test::UpgradeFileParts parts = test::TypicalParts();
    const std::string ours = (fs::path(m_Base.Path()) / "ours.bin").string();
    const std::string builtIn = (fs::path(m_Base.Path()) / "built_in.bin").string();
    testsupport::WriteFile(ours, test::BuildUpgradeFile(parts, key).bytes);
    testsupport::WriteFile(builtIn, test::BuildUpgradeFile(parts, DefaultUpgradeFileKey).bytes);

    FrameCore& frame = Start();
    ASSERT_TRUE(LinkedUp());
    // The file built with the built-in key is refused at once: no upgrade starts and the host
    // shows one message.
    frame.Upgrade(builtIn);
    EXPECT_FALSE(frame.Flags().upgrading);
    ASSERT_TRUE(PumpUntil([&] { return !m_Host.messages.empty(); }));
    EXPECT_EQ(m_Host.messages, std::vector<std::string>{"点钞机升级文件不正确！"});

    // The file built with the configured key is accepted: upgrading is set and the status text is
    // set before any pump.
    frame.Upgrade(ours);
    EXPECT_TRUE(frame.Flags().upgrading);
    EXPECT_EQ(frame.Data().UpgradeStatusText(), "开始升级点钞机！");
    // This machine takes no upgrade; the run ends with its refusal.
    EXPECT_TRUE(PumpUntil([&] { return !frame.Flags().upgrading; }));
}

TEST_F(StationFrame, ClosingTellsTheMachineAndEndsEveryThread)
{
    FrameCore& frame = Start();
    ASSERT_TRUE(LinkedUp());
    const int notices = m_Machine.Requests(command::kLinkNotify);
    frame.Close();
    // Close sends exactly one more link notice and stops every serial thread.
    EXPECT_EQ(m_Machine.Requests(command::kLinkNotify), notices + 1);
    EXPECT_FALSE(frame.Link().AnySerialThreadRunning());
    // What the link posted before it stopped no longer reaches the frame.
    const auto status = m_Host.status;
    m_Host.Pump();
    EXPECT_EQ(m_Host.status.commandLamp, status.commandLamp);
}

TEST_F(StationFrame, ClosingInTheMiddleOfTheLinkUpStepsIsClean)
{
    // With a 300 ms reply delay, the close falls between link-up steps once the command lamp is
    // lit.
    m_Machine.Commands().SetReplyDelay(300ms);
    FrameCore& frame = Start();
    ASSERT_TRUE(PumpUntil([&] { return m_Host.status.commandLamp; }));
    frame.Close();
    // Destroying the frame and then pumping runs whatever the link posted before the close, now
    // with no frame behind it.
    m_Frame.reset();
    m_Host.Pump();
}

TEST_F(StationFrame, ClosingInTheMiddleOfABatchIsClean)
{
    FrameCore& frame = Start();
    ASSERT_TRUE(LinkedUp());
    // Paced, so that the batch outlasts a pump and the close falls inside it.
    std::thread pusher([&] { m_Machine.Data().Push(machinesim::SampleBatch(150), 4096, 1ms); });
    const bool batchRunning = PumpUntil([&] { return frame.Flags().batchRunning; });
    frame.Close();
    m_Frame.reset();
    // The data connection is dropped before the join because no frame reads it any more.
    m_Machine.Data().DropConnection();
    pusher.join();
    m_Host.Pump();
    // Checked last so that the close, the join and the pump run even when the batch never started.
    EXPECT_TRUE(batchRunning);
}

TEST_F(StationFrame, ActivationTakesTheConfigurationAndKeepsTodaysFolder)
{
    FrameCore& frame = Start();
    // Activation applies the configured line limit of 1000 and note limit of 200; the first page
    // call loads page 0.
    EXPECT_EQ(m_Host.lineLimit, 1000);
    EXPECT_EQ(frame.Link().DataChannel().NoteLimit(), 200);
    ASSERT_FALSE(m_Host.pageCalls.empty());
    EXPECT_EQ(m_Host.pageCalls.front(), "load 0");
    EXPECT_NE(std::find(m_Host.pageCalls.begin(), m_Host.pageCalls.end(), "current 3"), m_Host.pageCalls.end());
    EXPECT_TRUE(fs::is_directory(fs::path(m_Base.Path()) / "WholeImg"));
    EXPECT_EQ(frame.Data().SchemeName(), "标准");

    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char today[16];
    // Today's folder name is the two-digit year, month and day with no separators, read back from
    // Folder1.
    std::strftime(today, sizeof today, "%y%m%d", &local);
    EXPECT_EQ(ReadProfileString(m_Base.ConfigFile(), "RetainFolder", "Folder1", "", 16), today);
}

TEST_F(StationFrame, BatchFromTheDataPortOpensAndEndsABatch)
{
    FrameCore& frame = Start();
    ASSERT_TRUE(LinkedUp());
    ASSERT_TRUE(m_Machine.Data().Push(machinesim::SampleBatch(10)));
    // The batch is done when all 10 notes have arrived and the running flag is cleared.
    ASSERT_TRUE(PumpUntil([&] { return frame.Data().Notes().size() == 10 && !frame.Flags().batchRunning; }));
    EXPECT_TRUE(frame.Flags().newBatch);
    // One "reset 2" opens the batch, and "current 5" is called once for each of the 10 notes.
    EXPECT_EQ(std::count(m_Host.pageCalls.begin(), m_Host.pageCalls.end(), "reset 2"), 1);
    EXPECT_EQ(std::count(m_Host.pageCalls.begin(), m_Host.pageCalls.end(), "current 5"), 10);
    const fs::path batch = frame.Data().BatchPath();
    EXPECT_TRUE(fs::is_directory(batch)) << batch;
    // The batch folder sits two levels below WholeImg.
    EXPECT_EQ(batch.parent_path().parent_path(), fs::path(m_Base.Path()) / "WholeImg");
}

// The poll meets each reason many times; the operator is told each once,
// after the line the menu's failure has always shown.
TEST_F(StationFrame, APortThatWillNotOpenIsToldInTheErrorListWithItsReason)
{
    // A fake device tree: ttyDIR0's node is a directory, and ttyUSB7 is listed in the class folder
    // but has no node.
    testsupport::TempFolder devices;
    const fs::path nodes = devices.Path() / "dev";
    const fs::path ttyClass = devices.Path() / "class";
    fs::create_directories(nodes / "ttyDIR0");
    fs::create_directories(ttyClass / "ttyDIR0" / "device");
    fs::create_directories(ttyClass / "ttyUSB7" / "device");  // listed, with no device node
    ASSERT_TRUE(WriteProfileString(m_Base.ConfigFile(), "SerialOption", "ComName", "ttyDIR0"));
    // The frame is built on these folders, not the system's, so the port errors come from this
    // tree.
    m_Frame = std::make_unique<FrameCore>(m_Host, SerialDeviceFolders{nodes, ttyClass});
    ASSERT_TRUE(m_Frame->CheckConfiguration(m_Base.Path()));
    m_Frame->Activate();
    ASSERT_TRUE(PumpUntil([&] { return !m_Host.ErrorLines().empty(); }));
    EXPECT_EQ(m_Host.ErrorLines(),
              std::vector<std::string>{"串口打开失败！" + (nodes / "ttyDIR0").string() + " 是文件夹，不是串口。"});

    // Choosing ttyUSB7 is accepted even though its node is missing; the failure shows up in the
    // error list instead.
    EXPECT_TRUE(m_Frame->ChooseSerialPort("ttyUSB7"));
    ASSERT_TRUE(PumpUntil([&] { return m_Host.ErrorLines().size() >= 2; }));
    EXPECT_EQ(m_Host.ErrorLines()[1], "串口打开失败！没有此设备：" + (nodes / "ttyUSB7").string() + "。");
    PumpFor(500ms);
    // Half a second of polling adds no further line, so each reason is told once.
    EXPECT_EQ(m_Host.ErrorLines().size(), 2u) << "told once, not at every poll";
    EXPECT_EQ(m_Host.status.serialText, "串口未连接");
}

TEST_F(StationFrame, MenusThatNeedTheMachineSayWhenItIsNotThere)
{
    m_Machine.StopNetwork();
    FrameCore& frame = Start();
    frame.SaveFlash();
    frame.ReloadFlash();
    frame.AutoInit();
    bool written = true;
    frame.WriteNetSettings(NET_SETTINGS{}, [&](bool result) { written = result; });
    // Each of the four menus shows the same message once. The network write reports false through
    // its callback rather than being left pending.
    EXPECT_EQ(m_Host.messages, std::vector<std::string>(4, "网络不通！请检查网络！"));
    // With no machine, the status read returns a cleared block with -1 in its words.
    EXPECT_EQ(frame.ReadDeviceStatusOrCleared().words[1], -1);
    EXPECT_FALSE(written);
    EXPECT_FALSE(frame.FlashMenusEnabled());
}

TEST_F(StationFrame, MachineCommandsReachTheMachine)
{
    FrameCore& frame = Start();
    ASSERT_TRUE(LinkedUp());
    {
        std::lock_guard lock(m_Machine.state.lock);
        // Set on the machine so the read below shows that the frame returns the machine's own
        // value.
        m_Machine.state.deviceStatus.words[DEVICE_STATUS::kCisCalibration] = 5;
    }
    EXPECT_EQ(frame.ReadDeviceStatusOrCleared().words[DEVICE_STATUS::kCisCalibration], 5);
    frame.SaveFlash();
    frame.ReloadFlash();
    frame.AutoInit();
    NET_SETTINGS settings;
    settings.machineIp = {127, 0, 0, 9};
    bool written = false;
    frame.WriteNetSettings(settings, [&](bool result) { written = result; });
    // Waits for both the network write's callback and the time text that the link fills in.
    ASSERT_TRUE(PumpUntil([&] { return written && !frame.Data().TimeText().empty(); }));
    EXPECT_TRUE(std::regex_match(frame.Data().TimeText(),
                                 std::regex("\\d{4}年\\d{2}月\\d{2}日 \\d{2}:\\d{2}:\\d{2}")))
        << frame.Data().TimeText();
    std::lock_guard lock(m_Machine.state.lock);
    EXPECT_EQ(m_Machine.state.flashSaves, 1);
    EXPECT_EQ(m_Machine.state.flashReloads, 1);
    EXPECT_EQ(m_Machine.state.netSettings.machineIp[3], 9);
    // A nonzero clock word shows that the machine's clock was set.
    EXPECT_NE(m_Machine.state.clock[0], 0);
}

TEST_F(StationFrame, SettingsMenusWriteTheConfigurationAndApplyIt)
{
    FrameCore& frame = Start();
    ASSERT_TRUE(LinkedUp());
    const std::string config = m_Base.ConfigFile();

    // Data types: into the file, and out with the next keep-alive (1 first
    // side 0x0B05, 4 second side 0x0B08).
    ASSERT_TRUE(frame.ChooseSendDataTypes({1, 0, 4}));
    std::vector<int> types;
    ReadSendDataTypes(types, config);
    // The file always holds four types; a slot not given is written as 0.
    EXPECT_EQ(types, (std::vector<int>{1, 0, 4, 0}));
    DATA_REQUEST sent;
    // Scans every received status request whose payload is a DATA_REQUEST in size. A count of 2
    // matches the two nonzero types in {1, 0, 4}.
    ASSERT_TRUE(PumpUntil([&] {
        for (const auto& request : m_Machine.Commands().Received()) {
            if (request.header.code == command::kStatus && request.payload.size() == sizeof sent) {
                std::memcpy(&sent, request.payload.data(), sizeof sent);
                if (sent.count == 2)
                    return true;
            }
        }
        return false;
    }));
    EXPECT_EQ(sent.firstSideTypes[0], 0x0B05u);
    EXPECT_EQ(sent.secondSideTypes[2], 0x0B08u);

    // Potentiometer channels: into the file, and the debug page reloads.
    std::vector<RHEOSTAT_ITEM> items;
    ReadDignetOption(items, config);
    // Channel 4 is set to 0 so the change can be seen in the file after it is read back.
    items[4].value = 0;
    ASSERT_TRUE(frame.ChooseRheostatItems(items));
    std::vector<RHEOSTAT_ITEM> reread;
    ReadDignetOption(reread, config);
    EXPECT_EQ(reread[4].value, 0);
    // The debug page reloads as page 1 after the change.
    EXPECT_EQ(m_Host.pageCalls.back(), "load 1");

    // Network: into the file with the ports kept, and the link restarts.
    const int connections = m_Machine.Commands().Connections();
    ASSERT_TRUE(frame.ChooseNetwork("127.0.0.1", "255.255.255.0", "127.0.0.1"));
    NETWORK_PARAMS params;
    ReadNetworkParams(config, params);
    EXPECT_EQ(params.ipMask, "255.255.255.0");
    // The command port in the file is still the machine's, so only the addresses changed.
    EXPECT_EQ(params.commandPort, m_Machine.CommandPort());
    // The restart shows as a new command connection, and the frame then reports itself connected.
    EXPECT_TRUE(PumpUntil([&] { return m_Machine.Commands().Connections() > connections && frame.IsConnected(); }));
}

// A learning run holds the channel; the menus return at once and their
// changes reach the link once it lets go.
TEST_F(StationFrame, SettingsMenusDoNotWaitForAnOpenLearningRequest)
{
    {
        std::lock_guard lock(m_Machine.state.lock);
        // An hour's delay means the learning request is never answered within the test.
        m_Machine.state.learningDelay = std::chrono::hours(1);
    }
    FrameCore& frame = Start();
    ASSERT_TRUE(LinkedUp());
    frame.StartTapeLearning();
    ASSERT_TRUE(PumpUntil([&] { return m_Machine.Requests(command::kTapeLearning) == 1; }));
    const int connections = m_Machine.Commands().Connections();

    // Guards the menu calls with a 60 s limit and the message to report if they take longer.
    testsupport::HangGuard guard{std::chrono::seconds(60), "a settings menu waited for the learning request"};
    ASSERT_TRUE(frame.ChooseSendDataTypes({2}));
    ASSERT_TRUE(frame.ChooseNetwork("127.0.0.1", "255.255.255.255", "127.0.0.1"));
    EXPECT_TRUE(frame.Link().UpgradeWorker().IsLearningBusy());
    // The connection count is unchanged: the restart waits until the learning request lets go of
    // the channel.
    EXPECT_EQ(m_Machine.Commands().Connections(), connections);

    // After the network is bounced, the machine must hold the data request the frame now has,
    // which includes the types chosen above.
    const DATA_REQUEST expected = frame.Data().DataRequest();
    m_Machine.StopNetwork();
    m_Machine.StartNetwork();
    EXPECT_TRUE(PumpUntil([&] {
        std::lock_guard lock(m_Machine.state.lock);
        return std::memcmp(&m_Machine.state.dataRequest, &expected, sizeof expected) == 0;
    }));
    EXPECT_TRUE(LinkedUp());
}

// How often the status bar's command lamp went out and came back on.
struct LampChanges {
    int off = 0;
    int on = 0;
};

// Counts the command lamp's edges in history, starting from litBefore. For example, litBefore true
// with entries on, off, on gives no edge for the first entry, then one off and one on.
LampChanges CommandLampChanges(const std::vector<StatusBarFields>& history, bool litBefore)
{
    LampChanges changes;
    bool lit = litBefore;
    for (const StatusBarFields& fields : history) {
        if (fields.commandLamp != lit)
            ++(fields.commandLamp ? changes.on : changes.off);
        lit = fields.commandLamp;
    }
    return changes;
}

// A learning run the machine never answers holds the channel: the new
// address waits for it, and until then the lamps, the serial number and the
// link's results show the link that still carries on. Once the channel is
// free the link restarts: down once, up once.
TEST_F(StationFrame, NetworkChangeWaitingForTheChannelShowsTheLinkAsItIs)
{
    {
        std::lock_guard lock(m_Machine.state.lock);
        m_Machine.state.learningDelay = std::chrono::hours(1);  // "learn never"
    }
    FrameCore& frame = Start();
    ASSERT_TRUE(LinkedUp());
    ASSERT_TRUE(PumpUntil([&] { return frame.Data().SchemeResult() == 1; }));
    frame.StartAdaptiveLearning();
    ASSERT_TRUE(PumpUntil([&] { return m_Machine.Requests(command::kAdaptiveLearning) == 1; }));
    const StatusBarFields linked = m_Host.status;
    // Cleared so the lamp counts below cover only what follows the network change.
    m_Host.statusHistory.clear();

    ASSERT_TRUE(frame.ChooseNetwork("127.0.0.1", "255.255.255.0", "127.0.0.1"));
    ASSERT_TRUE(PumpUntil([&] { return !m_Host.ErrorLines().empty(); }));
    // The only error line is the wait notice, so no link failure was reported while waiting.
    EXPECT_EQ(m_Host.ErrorLines(), std::vector<std::string>{FrameCore::kNetworkRestartWaitText});
    PumpFor(1500ms);  // the keep-alive's reports go on meanwhile
    EXPECT_TRUE(m_Host.status.commandLamp);
    EXPECT_TRUE(m_Host.status.dataLamp);
    EXPECT_EQ(m_Host.status.serialNumberText, linked.serialNumberText);
    EXPECT_EQ(m_Host.status.serialNumberColour, kGoodColour);
    EXPECT_EQ(frame.Data().SchemeResult(), 1);
    EXPECT_TRUE(frame.Link().UpgradeWorker().IsLearningBusy());
    EXPECT_TRUE(frame.IsConnected());

    // The machine drops the request; the restart reaches it again.
    m_Machine.StopNetwork();
    m_Machine.StartNetwork();
    // Waits until the lamp has come back on at least once after the restart.
    ASSERT_TRUE(PumpUntil([&] { return CommandLampChanges(m_Host.statusHistory, true).on > 0; }));
    ASSERT_TRUE(LinkedUp());
    PumpFor(1500ms);
    const LampChanges changes = CommandLampChanges(m_Host.statusHistory, true);
    EXPECT_EQ(changes.off, 1);
    EXPECT_EQ(changes.on, 1);
    EXPECT_TRUE(m_Host.status.dataLamp);
    // Still one error line: the restart added none.
    EXPECT_EQ(m_Host.ErrorLines().size(), 1u);
}

// A learning run that ends by itself: the link never drops, and the
// restart behind it takes the lamps down once and brings both back, the new
// data connection kept.
TEST_F(StationFrame, NetworkChangeAfterALearningRunRestartsTheLinkOnce)
{
    {
        std::lock_guard lock(m_Machine.state.lock);
        m_Machine.state.learningDelay = 1500ms;
    }
    FrameCore& frame = Start();
    ASSERT_TRUE(LinkedUp());
    ASSERT_TRUE(PumpUntil([&] { return frame.Data().SchemeResult() == 1; }));
    frame.StartTapeLearning();
    ASSERT_TRUE(PumpUntil([&] { return m_Machine.Requests(command::kTapeLearning) == 1; }));
    m_Host.statusHistory.clear();
    const int connections = m_Machine.Commands().Connections();

    ASSERT_TRUE(frame.ChooseNetwork("127.0.0.1", "255.255.255.0", "127.0.0.1"));
    // A new command connection marks the restart that followed the learning run.
    ASSERT_TRUE(PumpUntil([&] { return m_Machine.Commands().Connections() > connections; }));
    ASSERT_TRUE(LinkedUp());
    PumpFor(1500ms);
    const LampChanges changes = CommandLampChanges(m_Host.statusHistory, true);
    EXPECT_EQ(changes.off, 1);
    EXPECT_EQ(changes.on, 1);
    EXPECT_TRUE(m_Host.status.dataLamp);
    // Two notices in all: the first link-up and the one restart.
    EXPECT_EQ(m_Machine.Requests(command::kLinkNotify), 2);
}

// The simulated machine answers as one that has finished learning.
TEST_F(StationFrame, FinishedLearningFillsTheFlags)
{
    FrameCore& frame = Start();
    ASSERT_TRUE(LinkedUp());
    CUpgradeWorker& worker = frame.Link().UpgradeWorker();
    // Learning is started on the worker directly with the command channel rather than through the
    // frame's menu.
    ASSERT_TRUE(worker.StartTapeLearning(frame.Link().CommandChannel()));
    ASSERT_TRUE(PumpUntil([&] { return frame.Data().Flags().tapeLearning == 1; }));
    ASSERT_TRUE(PumpUntil([&] { return !worker.IsLearningBusy(); }));
    ASSERT_TRUE(worker.StartAdaptiveLearning(frame.Link().CommandChannel()));
    ASSERT_TRUE(PumpUntil([&] { return frame.Data().Flags().adaptiveLearning[0] == 1; }));
    EXPECT_EQ(frame.Data().Flags().adaptiveLearning, (std::array<std::int32_t, 3>{1, 1, 1}));
    EXPECT_TRUE(m_Host.messages.empty());
}

TEST_F(StationFrame, LearningResultsBecomeTheResultFlags)
{
    {
        std::lock_guard lock(m_Machine.state.lock);
        m_Machine.state.tapeLearning = {0, 1, 0, 0, 0};
        m_Machine.state.adaptiveLearning = {};
        m_Machine.state.adaptiveLearning[4] = 1;  // w1 = 1, w4 = 0: failed the third way
        m_Machine.state.adaptiveLearning[20] = 7;  // w5 = 7
    }
    FrameCore& frame = Start();
    ASSERT_TRUE(LinkedUp());
    CUpgradeWorker& worker = frame.Link().UpgradeWorker();

    // A learning timeout timer is planted so the test can see that a finished run removes it.
    m_Host.timers[timer::kLearningTimeout] = 100;
    ASSERT_TRUE(worker.StartTapeLearning(frame.Link().CommandChannel()));
    // With this tape result the frame's tape flag becomes 3.
    ASSERT_TRUE(PumpUntil([&] { return frame.Data().Flags().tapeLearning == 3; }));
    EXPECT_EQ(m_Host.timers.count(timer::kLearningTimeout), 0u);

    ASSERT_TRUE(PumpUntil([&] { return !worker.IsLearningBusy(); }));
    ASSERT_TRUE(worker.StartAdaptiveLearning(frame.Link().CommandChannel()));
    ASSERT_TRUE(PumpUntil([&] { return frame.Data().Flags().adaptiveLearning[0] == 3; }));
    EXPECT_EQ(frame.Data().Flags().adaptiveLearning[1], 1);
    // The adaptive result gives flags 3, 1 and 2.
    EXPECT_EQ(frame.Data().Flags().adaptiveLearning[2], 2);

    // A machine still busy learning says so and changes no flag.
    {
        std::lock_guard lock(m_Machine.state.lock);
        // A first word of 1 makes the machine answer as still learning.
        m_Machine.state.tapeLearning = {1, 0, 0, 0, 0};
    }
    // The previous run must be over before another can be started on the worker.
    ASSERT_TRUE(PumpUntil([&] { return !worker.IsLearningBusy(); }));
    ASSERT_TRUE(worker.StartTapeLearning(frame.Link().CommandChannel()));
    ASSERT_TRUE(PumpUntil([&] { return !m_Host.messages.empty(); }));
    EXPECT_EQ(m_Host.messages.back(), "正在进行训练，请稍后再试");
    // The busy answer only adds the message; the tape flag keeps its earlier 3.
    EXPECT_EQ(frame.Data().Flags().tapeLearning, 3);
}

}  // namespace
}  // namespace ostrevan
