// The frame's small machine commands: the two flash menus, the machine's
// clock, its network settings, the device status, and the note and type-in
// messages of the pages.

#include <cstdio>
#include <ctime>

#include "frame_blocks.h"
#include "frame_core.h"
#include "station_log.h"
#include "tuning_rules.h"

namespace ostrevan {

namespace {

// tm_year counts from 1900 and tm_mon from 0, hence the two offsets. For example, tm_mon 0 prints
// as 01. The 64-byte buffer bounds the text through snprintf.
std::string MachineTimeText(const std::tm& time)
{
    char text[64];
    std::snprintf(text, sizeof text, "%04d年%02d月%02d日 %02d:%02d:%02d", time.tm_year + 1900, time.tm_mon + 1,
                  time.tm_mday, time.tm_hour, time.tm_min, time.tm_sec);
    return text;
}

}  // namespace

void FrameCore::SaveFlash()
{
    // Each command here checks the link on the window's thread first, shows an error dialog when
    // it is down, and sends nothing.
    if (!IsConnected()) {
        m_Host.ShowMessage("网络不通！请检查网络！", MessageIcon::Error);
        return;
    }
    RunOnWorker([this] {
        // A negative return means failure. The message is posted from the worker through
        // PostMessage, and success shows nothing.
        if (m_Link.CommandChannel().SaveToFlash() < 0)
            PostMessage("存入flash失败！请检查网络！", MessageIcon::None);
    });
}

void FrameCore::ReloadFlash()
{
    if (!IsConnected()) {
        m_Host.ShowMessage("网络不通！请检查网络！", MessageIcon::Error);
        return;
    }
    std::vector<RHEOSTAT_ITEM> items;
    // The channel items are re-read from the config file on every call. Mode 0 builds the block
    // sent before the reload; SendAutomaticBlock builds mode 1 from the same items.
    ReadDignetOption(items, m_Paths.configFile);
    const POTENTIOMETER_BLOCK block = ChannelModeBlock(items, 0);
    RunOnWorker([this, block] {
        auto& channel = m_Link.CommandChannel();
        bool done = channel.IsConnected() && channel.SetPotentiometers(block) >= 0;
        // The reload is attempted only when setting the potentiometers succeeded and the channel
        // is still connected. A failure at either step gives the same message.
        done = done && channel.IsConnected() && channel.ReloadFromFlash() >= 0;
        if (!done)
            PostMessage("重载数字电位器值失败！请检查网络！", MessageIcon::None);
    });
}

void FrameCore::AutoInit()
{
    if (!IsConnected()) {
        m_Host.ShowMessage("网络不通！请检查网络！", MessageIcon::Error);
        return;
    }
    LogInfo("开始自动初始化");
    RunOnWorker([this] {
        // The station's local clock is read on the worker just before SetMachineTime. That time is
        // shown only when the set succeeded; otherwise the failure text takes its place.
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        const std::string text = m_Link.SetMachineTime() ? MachineTimeText(local) : "时间设置失败，请检查网络后重试";
        PostToWindow([this, text] {
            m_Data.SetTimeText(text);
            m_Host.UpdateCurrentPage(update::kTimeOrSerial);
        });
    });
}

void FrameCore::WriteNetSettings(const NET_SETTINGS& settings, std::function<void(bool)> done)
{
    if (!IsConnected()) {
        m_Host.ShowMessage("网络不通！请检查网络！", MessageIcon::Error);
        // When the link is down, done(false) runs at once inside this call. Otherwise it runs
        // later on the window's thread. An empty done is allowed in both cases.
        if (done)
            done(false);
        return;
    }
    RunOnWorker([this, settings, done = std::move(done)] {
        const bool written = m_Link.CommandChannel().WriteNetSettings(settings) >= 0;
        PostToWindow([this, written, done] {
            if (!written)
                m_Host.ShowMessage("保存点钞机网络协议失败！请检查网络！", MessageIcon::Error);
            if (done)
                done(written);
        });
    });
}

void FrameCore::ClearDeviceStatus()
{
    m_Data.SetDeviceStatus(ClearedDeviceStatus());
}

DEVICE_STATUS FrameCore::ReadDeviceStatusOrCleared()
{
    // The status starts cleared and is replaced only by a successful read, so a disconnected
    // channel or a failed read gives the cleared status. EndTuningOnMachine calls it on the
    // worker.
    DEVICE_STATUS status = ClearedDeviceStatus();
    auto& channel = m_Link.CommandChannel();
    if (channel.IsConnected()) {
        DEVICE_STATUS read;
        if (channel.ReadDeviceStatus(read) >= 0)
            status = read;
    }
    return status;
}

void FrameCore::ShowNote(int index)
{
    if (index < 0)
        return;
    const std::size_t count = m_Data.WaveSlotCount();
    const auto slot = static_cast<std::size_t>(index);
    // An index past the end picks the last slot, and with no slots it picks 0. For example, 3
    // slots and index 5 give slot 2. A negative index was already dropped above.
    m_Data.SetCurrentWaveSlot(slot < count ? slot : (count > 0 ? count - 1 : 0));
    m_Host.UpdateCurrentPage(update::kStore);
}

// A batch that arrived while another tab showed reset the page but never
// filled it: the page shows the store as it is, and refreshes while the
// batch runs.
void FrameCore::RunCashTabChosen()
{
    m_Host.UpdateCurrentPage(update::kStore);
    if (m_Flags.batchRunning)
        m_Host.StartTimer(timer::kRunCashRefresh, timer::kRunCashRefreshMs);
}

void FrameCore::TypeInPage(bool entering)
{
    // Leaving the type-in page also ends entry. TypeInEntry turns entry on only while typeInMode
    // holds.
    m_Flags.typeInMode = entering;
    if (!entering)
        m_Flags.entry = false;
}

void FrameCore::TypeInEntry(bool on)
{
    m_Flags.entry = m_Flags.typeInMode && on;
}

void FrameCore::TypeInSerial(std::size_t row, const std::string& text)
{
    m_Data.SetTypeInSerial(row, text);
}

}  // namespace ostrevan
