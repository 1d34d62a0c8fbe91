// The frame's answers to the link's state changes: the status bar, the
// steps taken each time the command link comes up, the settings scheme and
// the serial-number retry.

#include <array>

#include "frame_blocks.h"
#include "frame_core.h"
#include "scheme_parser.h"
#include "station_log.h"

namespace ostrevan {

void FrameCore::SerialStateChanged(bool open)
{
    // m_SerialOpen only changes here, so a repeated report of the same state neither redraws the
    // status bar nor writes a second log line.
    if (open == m_SerialOpen)
        return;
    m_SerialOpen = open;
    // Text and colour change together, and ShowStatus then sends the whole StatusBarFields to the
    // host, so every other field it shows keeps its last value.
    m_Status.serialText = open ? "串口已连接" : "串口未连接";
    m_Status.serialColour = open ? kGoodColour : kBadColour;
    ShowStatus();
    LogInfo(open ? "串口已连接" : "串口断开");
}

void FrameCore::SerialOpenFailed(const std::string& reason)
{
    // The same prefixed line goes to the output pane's error list and to the log, and no dialog is
    // shown. AddErrorLine may be called from any thread.
    const std::string line = kSerialOpenFailedText + reason;
    m_Host.AddErrorLine(line);
    LogInfo(line);
}

void FrameCore::CommandLinkStateChanged(bool connected)
{
    // m_CommandLinkUp is set only by CommandLinkCameUp and CommandLinkWentDown, so a report that
    // repeats the current state starts no link-up sequence and no teardown.
    if (connected == m_CommandLinkUp)
        return;
    if (connected)
        CommandLinkCameUp();
    else
        CommandLinkWentDown();
}

void FrameCore::DataLinkStateChanged(bool connected)
{
    if (connected == m_DataLinkUp)
        return;
    m_DataLinkUp = connected;
    m_Status.dataLamp = connected;
    ShowStatus();
    // The data lamp follows the data link alone. The command lamp is handled in the command-link
    // methods.
    if (connected) {
        LogInfo("数据通道已连接");
    } else if (m_Flags.batchRunning) {
        m_Flags.newBatch = true;
        m_Flags.batchRunning = false;
    }
}

// The link is remembered up at once, so that the keep-alive's repeated
// reports start no second sequence; the requests run on the worker and each
// result is shown when it comes, unless the link went down meanwhile.
void FrameCore::CommandLinkCameUp()
{
    m_CommandLinkUp = true;
    // Each link-up gets a new generation. CommandLinkWentDown also bumps it, so results still in
    // flight from an earlier link-up are dropped by PostIfLinkCurrent, even when the link has come
    // back up since.
    const std::uint64_t generation = ++m_LinkGeneration;
    m_Status.commandLamp = true;
    ShowStatus();
    // The scheme name is read here on the window's thread and copied into the task, so the worker
    // does not read m_Data for it.
    const std::string scheme = m_Data.SchemeName();
    RunOnWorker([this, generation, scheme] { LinkUpSteps(generation, scheme); });
}

void FrameCore::LinkUpSteps(std::uint64_t generation, const std::string& schemeName)
{
    // Runs on the worker. The three results are posted one after another (serial number, then
    // device status, then scheme result) and each is checked against the generation. The channel
    // is tested before each request because the link can drop partway through.
    auto& channel = m_Link.CommandChannel();
    if (channel.IsConnected())
        channel.SendLinkNotify();
    std::string number;
    const bool read = m_Link.ReadSerialNumber(number);
    PostIfLinkCurrent(generation, [this, read, number] {
        SerialNumberAtLinkUp(read, number);
        // The settings page is reset only when it is the tab on show. Other pages are not touched
        // here.
        if (m_Host.CurrentTab() == tab::kSettings)
            m_Host.ResetPages(page::kSettings);
        LogInfo("命令通道已连接");
    });

    DEVICE_STATUS status;
    // A negative return from ReadDeviceStatus counts as failure. The store and the result-flag
    // pages are updated only on success, but the upgrade page is reset either way.
    const bool statusRead = channel.IsConnected() && channel.ReadDeviceStatus(status) >= 0;
    PostIfLinkCurrent(generation, [this, statusRead, status] {
        if (statusRead) {
            m_Data.SetDeviceStatus(status);
            m_Host.UpdatePages(page::kRunCash, update::kResultFlags);
            m_Host.UpdatePages(page::kDebug, update::kResultFlags);
        }
        m_Host.ResetPages(page::kUpgrade);
    });

    // With no scheme chosen, no scheme result is posted, and the debug page keeps whatever scheme
    // result it last had.
    if (schemeName == kNoScheme)
        return;
    const int result = SchemeResult(schemeName);
    PostIfLinkCurrent(generation, [this, result] { ShowSchemeResult(result); });
}

void FrameCore::SerialNumberAtLinkUp(bool read, const std::string& number)
{
    // A successful read goes straight to SerialNumberRead. A failure marks the status bar and
    // starts timer 5, which retries through SerialNumberRetryTick. serialNumberRetry lets a late
    // retry result see whether the retry is still wanted.
    if (read) {
        SerialNumberRead(number);
        return;
    }
    m_Status.serialNumberText = "SN码获取失败！";
    m_Status.serialNumberColour = kBadColour;
    ShowStatus();
    m_Host.StartTimer(timer::kSerialNumberRetry, timer::kSerialNumberRetryMs);
    m_Flags.serialNumberRetry = true;
}

void FrameCore::SerialNumberRead(const std::string& number)
{
    // The number is appended to the data log's SN log first, then the current page and the status
    // bar are refreshed.
    m_Link.DataLog().AppendSnLog(number);
    m_Host.UpdateCurrentPage(update::kTimeOrSerial);
    m_Status.serialNumberText = SerialNumberText(number);
    m_Status.serialNumberColour = kGoodColour;
    ShowStatus();
    LogInfo("获得SN码: " + number);
}

void FrameCore::CommandLinkWentDown(bool closeData)
{
    m_CommandLinkUp = false;
    // Bumping the generation drops every result a worker posts after this point, both from
    // CommandLinkCameUp's steps and from a pending serial-number retry.
    ++m_LinkGeneration;
    m_Status.commandLamp = false;
    m_Status.serialNumberText = "无SN码信息";
    m_Status.serialNumberColour = kBadColour;
    ShowStatus();
    LogInfo("网络断开");
    // The data channel is closed only when the caller asks for it and the channel is still
    // connected.
    if (closeData && m_Link.DataChannel().IsConnected())
        m_Link.CloseNetwork();
    m_Host.ResetPages(page::kUpgrade);
    ClearDeviceStatus();
    // Every result flag is set to -1 (cisCalibration, lineCalibration, tapeLearning and all three
    // adaptiveLearning entries), and the new flags are shown on both the run-cash and the debug
    // pages.
    CMachineData::ResultFlags flags;
    flags.cisCalibration = flags.lineCalibration = flags.tapeLearning = -1;
    flags.adaptiveLearning = {-1, -1, -1};
    m_Data.SetFlags(flags);
    m_Host.UpdatePages(page::kRunCash, update::kResultFlags);
    m_Host.UpdatePages(page::kDebug, update::kResultFlags);
    m_Link.AbortAdaptiveLearning();
    m_Link.AbortTapeLearning();
    // -1 is separate from SchemeResult's 1 (held) and 2 (failed), so the debug page can show that
    // there is no result.
    ShowSchemeResult(-1);
    m_Data.SetUpgradeProgress(0);
    m_Data.SetUpgradeStatusText("");
}

void FrameCore::PostIfLinkCurrent(std::uint64_t generation, std::function<void()> task)
{
    // The check runs when the task runs on the window's thread, not when it is posted. A link that
    // went down, or went down and came up again, in between therefore drops the task.
    PostToWindow([this, generation, task = std::move(task)] {
        if (generation == m_LinkGeneration && m_CommandLinkUp)
            task();
    });
}

// ---- settings scheme ---------------------------------------------------------

void FrameCore::ApplySettingsScheme()
{
    const std::string scheme = m_Data.SchemeName();
    if (scheme == kNoScheme)
        return;
    // This is the same scheme step as at link-up, but its result is posted with PostToWindow and
    // not tied to a generation, so it is shown whatever the link did meanwhile.
    RunOnWorker([this, scheme] {
        const int result = SchemeResult(scheme);
        PostToWindow([this, result] { ShowSchemeResult(result); });
    });
}

// 1 when the machine holds the scheme (written now or already equal), 2
// when it could not be parsed, read or written. Runs on the worker.
int FrameCore::SchemeResult(const std::string& schemeName)
{
    MACHINE_SETTINGS parsed;
    // Parser messages go through PostMessage because this runs on the worker.
    const auto showMessage = [this](const std::string& text) { PostMessage(text, MessageIcon::None); };
    if (!ParseScheme(m_Paths, parsed.body, schemeName, showMessage))
        return 2;
    std::array<std::uint8_t, kSettingsBodySize> machine{};
    if (!m_Link.ReadMachineSettings(machine))
        return 2;
    // When the machine's current bytes equal the parsed body, nothing is written and the result is
    // 1. A write happens only when they differ, and a failed write gives 2.
    if (SchemeBytesEqual(parsed.body, machine))
        return 1;
    return m_Link.WriteMachineSettings(parsed) ? 1 : 2;
}

void FrameCore::ShowSchemeResult(int result)
{
    m_Data.SetSchemeResult(result);
    m_Host.UpdatePages(page::kDebug, update::kSchemeResult);
}

// ---- timer 5 -----------------------------------------------------------------

void FrameCore::SerialNumberRetryTick()
{
    // A tick on a dropped link stops the retry for good. Only a later link-up whose read fails
    // starts timer 5 again.
    if (!IsConnected()) {
        m_Host.KillTimer(timer::kSerialNumberRetry);
        m_Flags.serialNumberRetry = false;
        return;
    }
    // During calibration or an upgrade, or while the last read is still out, the tick does nothing
    // but the timer keeps running. The next tick tries again.
    if (m_Flags.calibration || m_Flags.upgrading || m_SerialNumberReading)
        return;
    m_SerialNumberReading = true;
    // The generation is taken at tick time, so a read that finishes after the link has dropped or
    // come back is recognised when it arrives.
    const std::uint64_t generation = m_LinkGeneration;
    RunOnWorker([this, generation] {
        std::string number;
        const bool read = m_Link.ReadSerialNumber(number);
        PostToWindow([this, generation, read, number] {
            m_SerialNumberReading = false;
            // A number read on a link that has dropped since is stale.
            const bool linkCurrent = generation == m_LinkGeneration && m_CommandLinkUp;
            // Besides a failed or stale read, the result is also dropped when serialNumberRetry
            // was cleared meanwhile, for example by a tick that found the link down.
            if (!read || !linkCurrent || !m_Flags.serialNumberRetry)
                return;
            m_Host.KillTimer(timer::kSerialNumberRetry);
            m_Flags.serialNumberRetry = false;
            SerialNumberRead(number);
        });
    });
}

}  // namespace ostrevan
