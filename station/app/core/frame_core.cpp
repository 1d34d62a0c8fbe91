/*
 * Drives the station frame's life. It reads the base folder's configuration, installs the link's
 * callbacks, starts the serial port, the network and the data log from config.ini, and trims dated
 * folders. On Close it stops everything in order. Callbacks from link threads hand their work to
 * the window's thread through PostToWindow, which drops steps once closing has begun or the frame
 * is gone. Blocking requests go to the worker. CheckConfiguration sets m_Base and hands m_Paths to
 * CheckConfigFiles before Activate reads them. The settings menus write the configuration first
 * and only then apply it.
 */
#include "frame_core.h"

#include <ctime>
#include <mutex>

#include "dated_folders.h"
#include "frame_blocks.h"
#include "private_profile.h"
#include "station_folders.h"
#include "station_log.h"

namespace ostrevan {

// m_Base starts from GetBaseFolder and is replaced when CheckConfiguration runs.
FrameCore::FrameCore(IFrameHost& host, SerialDeviceFolders folders)
    : m_Host(host), m_Link(std::move(folders)), m_Base(GetBaseFolder())
{
}

FrameCore::~FrameCore()
{
    // Close returns at once when it has already run, so an explicit Close followed by destruction
    // does the work once.
    Close();
}

bool FrameCore::CheckConfiguration(const std::string& base)
{
    m_Base = base;
    // Strips trailing slashes but keeps a lone "/": "data//" becomes "data", and "/" stays "/".
    while (m_Base.size() > 1 && m_Base.back() == '/')
        m_Base.pop_back();
    return CheckConfigFiles(m_Base + "/config", m_Paths);
}

// ---- start and close ------------------------------------------------------

void FrameCore::Activate()
{
    // A second call does nothing, so the callbacks are installed and the link started only once.
    if (m_Activated)
        return;
    m_Activated = true;
    InstallCallbacks();
    StartLinkFromConfiguration();
    m_Host.UpdateCurrentPage(update::kReferenceImages);
    KeepRecentFolders();
}

void FrameCore::InstallCallbacks()
{
    // Serial lines go to the host straight from the link's thread without being posted; empty
    // lines and lines arriving while closing are dropped.
    m_Link.SetLineCallback([this](std::string line) {
        if (!m_Closing && !line.empty())
            m_Host.AddSerialLine(line);
    });
    m_Link.SetSerialStateCallback([this](bool open) { PostToWindow([this, open] { SerialStateChanged(open); }); });
    m_Link.SetSerialFailureCallback(
        [this](const std::string& reason) { PostToWindow([this, reason] { SerialOpenFailed(reason); }); });
    m_Link.SetMessageCallback([this](const std::string& text) { PostMessage(text, MessageIcon::None); });
    m_Link.SetErrorTextCallback([this](const std::string& text) {
        if (!m_Closing)
            m_Host.AddErrorLine(text);
    });
    // The report is posted first and checked against m_NetworkRestarting on the window's thread,
    // so reports arriving during a restart are let go there.
    m_Link.CommandChannel().SetStateCallback([this](bool connected) {
        PostToWindow([this, connected] {
            if (!m_NetworkRestarting)
                CommandLinkStateChanged(connected);
        });
    });
    m_Link.DataChannel().SetStateCallback([this](bool connected) {
        PostToWindow([this, connected] {
            if (!m_NetworkRestarting)
                DataLinkStateChanged(connected);
        });
    });
    InstallDataCallbacks();
    InstallWorkerCallbacks();
}

void FrameCore::StartLinkFromConfiguration()
{
    const std::string& config = m_Paths.configFile;
    std::vector<std::string> waveTypes;
    ReadWaveDataTypes(waveTypes, config);
    m_Data.Init(waveTypes, config);
    m_Host.LoadPageSettings(page::kAll, m_Paths);

    // MaxInfo is 1000 when the configuration gives no value.
    const int maxInfo = ReadProfileInt(config, "MaxInfoOption", "MaxInfo", 1000);
    m_Host.SetOutputLineLimit(maxInfo);
    LogInfo(FormatNumber("设置的输出窗口最大信息数：%d", maxInfo));
    const int maxNotes = ReadMaxNotes(config);
    m_Link.DataChannel().SetNoteLimit(maxNotes);
    LogInfo(FormatNumber("设置的最大人民币数：%d", maxNotes));

    std::string scheme;
    ReadSchemeName(config, scheme);
    m_Data.SetSchemeName(scheme);

    std::string comName;
    ReadSerialOption(config, comName);
    if (!m_Link.OpenSerialPort(comName))
        m_Host.ShowMessage(kSerialOpenFailedText, MessageIcon::None);
    LogInfo("设置的串口：" + comName);

    NETWORK_PARAMS params;
    ReadNetworkParams(config, params);
    m_Link.StartNetwork(params);
    LogInfo("设置的网络IP：" + params.ipAddress);

    SAVE_OPTIONS options;
    ReadSaveOptions(options, config);
    // Whole images always go under <base>/WholeImg. When that folder tree cannot be made, the save
    // path is left empty instead.
    options.savePath = m_Base + "/WholeImg";
    if (MakeFolderTree(options.savePath) != 0)
        options.savePath.clear();
    m_Link.DataLog().SetSaveOptions(options);
    // The default key stays in place whenever the configured key cannot be read as a 512-bit hex
    // number.
    Rc4Key imageKey = DefaultImageFileKey;
    if (!ReadImageFileKey(config, imageKey))
        LogInfo("FileKeys/ImageFileKey 不是512位十六进制数，使用默认密钥");
    m_Link.DataLog().SetImageFileKey(imageKey);
    Rc4Key upgradeKey = DefaultUpgradeFileKey;
    if (!ReadUpgradeFileKey(config, upgradeKey))
        LogInfo("FileKeys/UpgradeFileKey 不是512位十六进制数，使用默认密钥");
    m_Link.UpgradeWorker().SetUpgradeFileKey(upgradeKey);

    std::vector<int> sendTypes;
    ReadSendDataTypes(sendTypes, config);
    m_Data.SetDataRequest(sendTypes);
    // The command channel takes its request block from the store, not straight from the list read
    // here.
    m_Link.CommandChannel().SetDataRequest(m_Data.DataRequest());
}

void FrameCore::KeepRecentFolders()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    // localtime_r is the POSIX form; it fills local without a shared static buffer.
    localtime_r(&now, &local);
    // With today unrecorded its folders would be taken for a day not kept,
    // now or at the next start: then nothing is deleted.
    if (!UpdateRetainFolders(m_Paths.configFile, DayFolderName(local))) {
        SettingsNotWritten(m_Paths.configFile);
        return;
    }
    std::vector<std::string> retained;
    ReadRetainFolders(retained, m_Paths.configFile);
    // Only the ErrorData and WholeImg trees are trimmed, each against the same retained list.
    for (const char* folder : {"ErrorData", "WholeImg"})
        DeleteOtherDatedFolders(m_Base, folder, retained);
}

// Runs its steps in a fixed order. The closing notice is queued on the worker before m_Closing is
// set. The tuning flag is read now because the task runs later. Then the calibration thread is
// stopped, and the worker gets up to kCloseDrainMs with a callback that closes the command
// connection. The timers are killed and the link is stopped. Clearing *m_Alive last makes steps
// still queued on the window do nothing.
void FrameCore::Close()
{
    if (m_Closed)
        return;
    m_Closed = true;
    const bool tuning = m_Flags.tuning;
    if (m_Activated) {
        m_Worker.Run([this, tuning] {
            auto& channel = m_Link.CommandChannel();
            if (channel.IsConnected())
                channel.SendLinkNotify();
            if (tuning && channel.IsConnected())
                channel.StopRheostatDebug();
        });
    }
    m_Closing = true;
    StopCisCalibration();
    m_Worker.Stop(std::chrono::milliseconds(kCloseDrainMs), [this] { m_Link.CommandChannel().CloseConnection(); });
    for (int id : {timer::kPotentiometerPoll, timer::kUpgradeProgress, timer::kSerialNumberRetry,
                   timer::kRunCashRefresh, timer::kLearningTimeout})
        m_Host.KillTimer(id);
    if (m_Activated)
        LogInfo("应用程序关闭");
    m_Link.CloseSerialPort();
    m_Link.DataChannel().Stop();
    m_Link.CommandChannel().Stop();
    *m_Alive = false;
}

// ---- threads ----------------------------------------------------------------

void FrameCore::RunOnWorker(std::function<void()> task)
{
    m_Worker.Run(std::move(task));
}

void FrameCore::PostToWindow(std::function<void()> task)
{
    // Once closing has begun, nothing new is posted.
    if (m_Closing)
        return;
    // A weak pointer: if the frame is destroyed before the step runs, lock() gives null and the
    // step is skipped. While the frame lives, the flag cleared at the end of Close skips it.
    std::weak_ptr<std::atomic<bool>> alive = m_Alive;
    m_Host.Post([alive, task = std::move(task)] {
        const auto token = alive.lock();
        if (token && *token)
            task();
    });
}

void FrameCore::PostMessage(const std::string& text, MessageIcon icon)
{
    PostToWindow([this, text, icon] { m_Host.ShowMessage(text, icon); });
}

void FrameCore::OnTimer(int id)
{
    // Ids not listed here are ignored.
    switch (id) {
    case timer::kSerialNumberRetry:
        SerialNumberRetryTick();
        break;
    case timer::kRunCashRefresh:
        m_Host.UpdateCurrentPage(update::kStore);
        break;
    case timer::kPotentiometerPoll:
        PotentiometerPollTick();
        break;
    case timer::kUpgradeProgress:
        UpgradeProgressTick();
        break;
    case timer::kLearningTimeout:
        LearningTimeoutTick();
        break;
    default:
        break;
    }
}

void FrameCore::ShowStatus()
{
    m_Host.ShowStatus(m_Status);
}

// ---- settings menus -----------------------------------------------------------

void FrameCore::SettingsNotWritten(const std::string& path)
{
    m_Host.ShowMessage(SettingsNotWrittenText(path), MessageIcon::Error);
}

bool FrameCore::ChooseSerialPort(const std::string& comName)
{
    // The configuration is written first. If that fails, the port is left as it is and the menu
    // gets false.
    if (!WriteSerialOption(m_Paths.configFile, comName))
        return false;
    if (!m_Link.OpenSerialPort(comName))
        m_Host.ShowMessage(kSerialOpenFailedText, MessageIcon::None);
    return true;
}

bool FrameCore::ChooseNetwork(const std::string& ipAddress, const std::string& ipMask, const std::string& ipGateway)
{
    // Reads the whole network block so that only the three addresses change and the other
    // parameters are written back unchanged.
    NETWORK_PARAMS params;
    ReadNetworkParams(m_Paths.configFile, params);
    params.ipAddress = ipAddress;
    params.ipMask = ipMask;
    params.ipGateway = ipGateway;
    if (!WriteNetworkOption(m_Paths.configFile, params))
        return false;
    // The restart runs on the worker because it may wait minutes for the command channel.
    RunOnWorker([this, params] { RestartNetwork(params); });
    return true;
}

// Restarting stops the keep-alive, which first waits for the channel that a
// learning run or a capture may hold for minutes. Until the channel is free
// the old link carries on, and the status bar goes on showing it; the links
// are taken down only when the restart really begins.
void FrameCore::RestartNetwork(const NETWORK_PARAMS& params)
{
    // try_to_lock only decides whether to tell the operator about the wait. The lock is then taken
    // and released at once, just to wait until the running request has ended.
    std::unique_lock channel(m_Link.CommandChannel().Mutex(), std::try_to_lock);
    if (!channel.owns_lock()) {
        LogInfo(kNetworkRestartWaitText);
        m_Host.AddErrorLine(kNetworkRestartWaitText);
        channel.lock();
    }
    channel.unlock();
    // A close during the wait drops the restart.
    if (m_Closing)
        return;
    PostToWindow([this] { NetworkRestartBegins(); });
    m_Link.StartNetwork(params);
    PostToWindow([this] { NetworkRestartEnded(); });
}

// The stopped channels' last reports, and the new channels' first ones,
// arrive while the restart runs: they are let go, and the links are shown
// as they are once it has ended. So the lamps go out once and come back
// once, and a late report of the old command channel never closes the new
// data connection.
void FrameCore::NetworkRestartBegins()
{
    // If the command link was up, it is taken down without closing the data channel, which the
    // restart replaces. The data lamp goes off either way.
    m_NetworkRestarting = true;
    if (m_CommandLinkUp)
        CommandLinkWentDown(false);
    DataLinkStateChanged(false);
}

void FrameCore::NetworkRestartEnded()
{
    // Shows the links as they stand now by direct calls. Reports posted from here on are handled
    // normally again.
    m_NetworkRestarting = false;
    CommandLinkStateChanged(m_Link.CommandChannel().IsConnected());
    DataLinkStateChanged(m_Link.DataChannel().IsConnected());
}

bool FrameCore::ChooseRheostatItems(const std::vector<RHEOSTAT_ITEM>& items)
{
    // When the write fails, the debug page keeps the settings it has.
    if (!WriteDignetOption(m_Paths.configFile, items))
        return false;
    m_Host.LoadPageSettings(page::kDebug, m_Paths);
    return true;
}

bool FrameCore::ChooseSendDataTypes(const std::vector<int>& types)
{
    // Missing entries count as 0, so {3, 5} writes 3, 5, 0, 0 and extra entries beyond four are
    // ignored.
    auto at = [&](std::size_t i) { return i < types.size() ? types[i] : 0; };
    if (!WriteSendDataTypes(m_Paths.configFile, at(0), at(1), at(2), at(3)))
        return false;
    m_Data.SetDataRequest({at(0), at(1), at(2), at(3)});
    // The keep-alive's block is replaced under the channel's lock, which a
    // long request may hold.
    const DATA_REQUEST request = m_Data.DataRequest();
    RunOnWorker([this, request] { m_Link.CommandChannel().SetDataRequest(request); });
    return true;
}

}  // namespace ostrevan
