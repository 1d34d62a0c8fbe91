// The frame's side of a one-key upgrade: starting it for the upgrade page,
// and timer 1, which moves the progress on while the worker runs.

#include "frame_core.h"
#include "station_log.h"

namespace ostrevan {

namespace {

// The timer raises the bar from kStartedProgress by one per tick, but only up to kTickLimit;
// kFinished is set only by a refusal or by the worker's progress callback reporting the end.
constexpr int kStartedProgress = 6;
constexpr int kTickLimit = 95;
constexpr int kFinished = 100;

}  // namespace

void FrameCore::Upgrade(const std::string& path)
{
    // Each refusal shows a full bar with its status, so the page reads as finished rather than
    // stalled.
    auto refuse = [this](const char* status) {
        m_Data.SetUpgradeProgress(kFinished);
        m_Data.SetUpgradeStatusText(status);
        m_Host.UpdateCurrentPage(update::kUpgrade);
    };
    if (!m_CommandLinkUp) {
        refuse("升级失败：网络不通，请检查网络连接！");
        return;
    }
    if (m_Flags.serialNumberRetry) {
        refuse("正在查询SN码，请稍后再试！");
        return;
    }
    // Unlike the link check above, this case also shows an error message box.
    if (!IsConnected()) {
        m_Host.ShowMessage("网络不通，请检查网络后再试！", MessageIcon::Error);
        refuse("点钞机升级失败！");
        return;
    }
    // A refused start leaves m_Flags.upgrading unset and the timer unstarted.
    if (!m_Link.UpgradeWorker().StartUpgrade(path, m_Link.CommandChannel())) {
        refuse("点钞机升级失败！");
        return;
    }
    // The flag and timer are set only after the worker has accepted; the progress callback clears
    // and kills them when the worker stops upgrading.
    m_Flags.upgrading = true;
    m_Host.StartTimer(timer::kUpgradeProgress, timer::kUpgradeProgressMs);
    m_Data.SetUpgradeProgress(kStartedProgress);
    m_Data.SetUpgradeStatusText("开始升级点钞机！");
    m_Host.UpdateCurrentPage(update::kUpgrade);
    LogInfo("开始升级点钞机");
}

void FrameCore::UpgradeProgressTick()
{
    // From 6, 89 ticks reach 95, after which the page keeps refreshing without the bar moving.
    if (m_Data.UpgradeProgress() < kTickLimit)
        m_Data.SetUpgradeProgress(m_Data.UpgradeProgress() + 1);
    m_Host.UpdateCurrentPage(update::kUpgrade);
}

}  // namespace ostrevan
