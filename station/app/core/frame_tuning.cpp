// The debug page's side of the frame: potentiometer tuning by hand and on
// the assembly line, timer 4's potentiometer poll and the end of an
// automatic adjustment, the CIS light test and the CIS parameter fetch.

#include <string_view>

#include "frame_blocks.h"
#include "frame_core.h"
#include "private_profile.h"
#include "station_log.h"
#include "tuning_rules.h"

namespace ostrevan {

namespace {

// Messages shared by manual and assembly-line tuning.
constexpr const char* kNotConnected = "网络未连接，请检查网络！";
constexpr const char* kStartFailed = "滑动变阻器调试指令发送失败！";
constexpr const char* kAutomaticFailed = "发送自动调试指令失败！请检查网络！";

}  // namespace

// ---- tuning by hand ------------------------------------------------------------

void FrameCore::RheostatStart()
{
    if (!IsConnected()) {
        m_Host.ShowMessage(kNotConnected, MessageIcon::None);
        return;
    }
    // The tuning flags and the poll change only after the machine has answered the start request,
    // on the window's thread.
    StartTuningOnMachine([this](bool started) {
        if (!started) {
            m_Host.ShowMessage(kStartFailed, MessageIcon::None);
            return;
        }
        // With autoAdjust false, each poll result is only shown and never assessed as a finished
        // adjustment.
        m_Flags.tuning = true;
        m_Flags.autoAdjust = false;
        StartPotentiometerPoll();
        LogInfo("开始调滑动变阻器");
    });
}

// A failed stop request leaves the tuning state as it was.
void FrameCore::RheostatStop()
{
    if (!IsConnected()) {
        m_Host.ShowMessage(kNotConnected, MessageIcon::None);
        return;
    }
    RunOnWorker([this] {
        if (m_Link.CommandChannel().StopRheostatDebug() < 0)
            return;
        // Only a stop that succeeded clears tuning, stops the poll and resets the debug page.
        PostToWindow([this] {
            m_Flags.tuning = false;
            StopPotentiometerPoll();
            m_Host.ResetPages(page::kDebug);
            LogInfo("停止调滑动变阻器");
        });
    });
}

void FrameCore::SetPotentiometer(int channel, int value)
{
    // Out-of-range channels are dropped without a message, before the link is checked.
    if (channel < 0 || channel >= kPotentiometerChannels)
        return;
    const POTENTIOMETER_BLOCK block = ChannelValueBlock(channel, static_cast<std::uint32_t>(value));
    if (!IsConnected()) {
        m_Host.ShowMessage("设置数字电位器失败！请检查网络！", MessageIcon::None);
        return;
    }
    RunOnWorker([this, block] {
        if (m_Link.CommandChannel().SetPotentiometers(block) < 0)
            PostMessage("设置数字电位器失败！请检查网络！", MessageIcon::None);
    });
}

void FrameCore::RheostatAuto()
{
    // On the manual page a sent block only sets the machine's channels. No poll starts and
    // autoAdjust stays as it was; a failure resets the debug page.
    SendAutomaticBlock([this](bool sent) {
        if (!sent) {
            m_Host.ShowMessage(kAutomaticFailed, MessageIcon::None);
            m_Host.ResetPages(page::kDebug);
        }
    });
}

// ---- assembly-line tuning ------------------------------------------------------

void FrameCore::LineAutoCalibrate()
{
    if (!IsConnected()) {
        m_Host.ShowMessage(kNotConnected, MessageIcon::None);
        // With the link down, line calibration is marked 2 and the result flags are shown at once,
        // without any machine request.
        m_Host.ResetPages(page::kDebug);
        auto flags = m_Data.Flags();
        flags.lineCalibration = 2;
        m_Data.SetFlags(flags);
        m_Host.UpdateCurrentPage(update::kResultFlags);
        return;
    }
    StartTuningOnMachine([this](bool started) {
        if (!started) {
            m_Host.ShowMessage(kStartFailed, MessageIcon::None);
            m_Host.ResetPages(page::kDebug);
            // The machine did not start tuning, so no stop is sent (false). The device status is
            // still re-read before the flags are shown.
            EndTuningOnMachine(false, nullptr, [this] { m_Host.UpdateCurrentPage(update::kResultFlags); });
            return;
        }
        LogInfo("开始调滑动变阻器");
        // The machine is already tuning while this dialog waits for the operator. Cancel stops
        // tuning, resets the debug page and reports the line adjustment as done.
        if (!m_Host.AskOkCancel("请放入校准纸，开始自动校准", MessageIcon::Information)) {
            EndTuningOnMachine(
                true,
                [this] {
                    m_Host.ResetPages(page::kDebug);
                    m_Host.UpdateCurrentPage(update::kLineAdjustDone);
                },
                [this] { m_Host.UpdateCurrentPage(update::kResultFlags); });
            return;
        }
        SendAutomaticBlock([this](bool sent) {
            if (sent) {
                // autoAdjust makes PotentiometerStateRead assess each polled state, until
                // AssessAdjustment reports the adjustment finished.
                m_Flags.autoAdjust = true;
                m_Flags.tuning = true;
                StartPotentiometerPoll();
                return;
            }
            m_Host.ShowMessage(kAutomaticFailed, MessageIcon::None);
            EndTuningOnMachine(
                true, [this] { m_Host.ResetPages(page::kDebug); },
                [this] { m_Host.UpdateCurrentPage(update::kResultFlags); });
        });
    });
}

void FrameCore::ExitCalibration()
{
    // The flags and the poll are cleared at once on the window's thread. The stop request and the
    // status read follow on the worker.
    m_Flags.tuning = false;
    m_Flags.autoAdjust = false;
    StopPotentiometerPoll();
    EndTuningOnMachine(true, nullptr, [this] { m_Host.UpdateCurrentPage(update::kResultFlags); });
}

// Asks the machine to start tuning on the worker; done(started) runs on the
// window's thread.
void FrameCore::StartTuningOnMachine(std::function<void(bool started)> done)
{
    RunOnWorker([this, done = std::move(done)] {
        const bool started = m_Link.CommandChannel().StartRheostatDebug() >= 0;
        PostToWindow([done, started] { done(started); });
    });
}

// Sends the automatic block for the DignetOption channels when the machine
// is there; done(sent) runs on the window's thread.
void FrameCore::SendAutomaticBlock(std::function<void(bool sent)> done)
{
    // When the link is down, done(false) runs at once inside this call, so callers must allow done
    // to run before SendAutomaticBlock returns.
    std::vector<RHEOSTAT_ITEM> items;
    ReadDignetOption(items, m_Paths.configFile);
    const POTENTIOMETER_BLOCK block = ChannelModeBlock(items, 1);
    if (!IsConnected()) {
        done(false);
        return;
    }
    RunOnWorker([this, block, done = std::move(done)] {
        auto& channel = m_Link.CommandChannel();
        const bool sent = channel.IsConnected() && channel.SetPotentiometers(block) >= 0;
        PostToWindow([done, sent] { done(sent); });
    });
}

// On the worker: stops tuning on the machine (when asked and connected) and
// reads the device status; then on the window's thread: before, the status
// into the store, after.
void FrameCore::EndTuningOnMachine(bool stopDebug, std::function<void()> before, std::function<void()> after)
{
    // The stop request is sent only when asked for and the channel is connected. The status read
    // happens either way.
    RunOnWorker([this, stopDebug, before = std::move(before), after = std::move(after)] {
        auto& channel = m_Link.CommandChannel();
        if (stopDebug && channel.IsConnected())
            channel.StopRheostatDebug();
        const DEVICE_STATUS status = ReadDeviceStatusOrCleared();
        PostToWindow([this, status, before, after] {
            // before runs while the store still holds the old status, and after sees the new one.
            // Either may be empty.
            if (before)
                before();
            m_Data.SetDeviceStatus(status);
            if (after)
                after();
        });
    });
}

// ---- timer 4 ----------------------------------------------------------------------

void FrameCore::StartPotentiometerPoll()
{
    // m_PotentiometerPolling, not the timer, is what the tick and the posted result check, so a
    // stop also discards a read that is already on its way.
    m_PotentiometerPolling = true;
    m_Host.StartTimer(timer::kPotentiometerPoll, timer::kPotentiometerPollMs);
}

void FrameCore::StopPotentiometerPoll()
{
    m_PotentiometerPolling = false;
    m_Host.KillTimer(timer::kPotentiometerPoll);
}

// One state read at a time: a tick while the last read is on its way waits
// for the next tick.
void FrameCore::PotentiometerPollTick()
{
    // m_PotentiometerReadPending keeps reads from overlapping. For example, with the 200 ms
    // period, a read that takes 500 ms lets two ticks pass before the next read goes out.
    if (!m_PotentiometerPolling || m_PotentiometerReadPending)
        return;
    if (!IsConnected()) {
        PotentiometerPollFailed();
        return;
    }
    m_PotentiometerReadPending = true;
    RunOnWorker([this] {
        MACHINE_STATE state = InitMachineState();
        auto& channel = m_Link.CommandChannel();
        const bool read = channel.IsConnected() && channel.ReadMachineState(state) >= 0;
        PostToWindow([this, read, state] {
            // The pending mark is cleared even when polling stopped meanwhile; only the result is
            // discarded then.
            m_PotentiometerReadPending = false;
            if (m_PotentiometerPolling)
                PotentiometerStateRead(read, state);
        });
    });
}

void FrameCore::PotentiometerPollFailed()
{
    // A lost link ends both manual and automatic tuning. No stop request is sent, and the device
    // status is cleared rather than read.
    m_Host.ShowMessage("网络断开，调试失败！", MessageIcon::Error);
    StopPotentiometerPoll();
    m_Host.ResetPages(page::kDebug);
    m_Flags.autoAdjust = false;
    m_Flags.tuning = false;
    ClearDeviceStatus();
    m_Host.UpdateCurrentPage(update::kResultFlags);
}

void FrameCore::PotentiometerStateRead(bool read, const MACHINE_STATE& state)
{
    if (!read) {
        PotentiometerPollFailed();
        return;
    }
    // The state is stored in display order, and the assessment works on the ordered potentiometer
    // values.
    const MACHINE_STATE ordered = InDisplayOrder(state);
    m_Data.SetMachineState(ordered);
    m_Host.UpdateCurrentPage(update::kStore);
    if (!m_Flags.autoAdjust)
        return;
    const AdjustOutcome outcome = AssessAdjustment(ordered.potentiometers);
    if (!outcome.finished)
        return;
    // The poll stops before any dialog, because AskOkCancel waits for the operator while the timer
    // would keep firing.
    StopPotentiometerPoll();
    AdjustmentFinished(outcome.failedChannels);
}

void FrameCore::AdjustmentFinished(const std::vector<int>& failedChannels)
{
    auto lineAdjustDone = [this] { m_Host.UpdateCurrentPage(update::kLineAdjustDone); };
    if (failedChannels.empty()) {
        // Flash is saved only on OK. In either case tuning ends, the device status is re-read, and
        // both pages show the new result flags.
        if (m_Host.AskOkCancel("校准成功，是否保存并结束校准？", MessageIcon::Information))
            SaveFlash();
        m_Flags.autoAdjust = false;
        m_Flags.tuning = false;
        EndTuningOnMachine(
            true, [this] { m_Host.ResetPages(page::kDebug); },
            [this, lineAdjustDone] {
                m_Host.UpdatePages(page::kDebug, update::kResultFlags);
                m_Host.UpdatePages(page::kRunCash, update::kResultFlags);
                lineAdjustDone();
            });
        return;
    }
    // The prompt names the failed channels. Cancel ends tuning; OK sends the automatic block again
    // and resumes polling.
    if (!m_Host.AskOkCancel(AdjustFailurePrompt(failedChannels), MessageIcon::Warning)) {
        m_Flags.autoAdjust = false;
        m_Flags.tuning = false;
        EndTuningOnMachine(
            true, [this] { m_Host.ResetPages(page::kDebug); },
            [this, lineAdjustDone] {
                m_Host.UpdateCurrentPage(update::kResultFlags);
                lineAdjustDone();
            });
        return;
    }
    SendAutomaticBlock([this, lineAdjustDone](bool sent) {
        if (sent) {
            m_Flags.autoAdjust = true;
            m_Flags.tuning = true;
            StartPotentiometerPoll();
            lineAdjustDone();
            return;
        }
        m_Host.ShowMessage(kAutomaticFailed, MessageIcon::None);
        // When sending the block again fails, the stop is sent directly and the device status is
        // cleared rather than re-read.
        RunOnWorker([this, lineAdjustDone] {
            auto& channel = m_Link.CommandChannel();
            if (channel.IsConnected())
                channel.StopRheostatDebug();
            PostToWindow([this, lineAdjustDone] {
                m_Host.ResetPages(page::kDebug);
                ClearDeviceStatus();
                m_Host.UpdateCurrentPage(update::kResultFlags);
                lineAdjustDone();
            });
        });
    });
}

// ---- CIS lights ---------------------------------------------------------------------

// The request of a light code, or none (and a message) when the machine is
// not there or the code is unknown.
std::optional<LightRequest> FrameCore::CheckedLightRequest(int code)
{
    // The link is checked before the code, so an unknown code sent while disconnected shows only
    // the network message.
    if (!IsConnected()) {
        m_Host.ShowMessage("网络不通，指令发送失败！", MessageIcon::None);
        return std::nullopt;
    }
    auto request = LightRequestFor(code);
    if (!request)
        m_Host.ShowMessage("错误的发光指令！", MessageIcon::Error);
    return request;
}

void FrameCore::LightStart(int code)
{
    const auto request = CheckedLightRequest(code);
    if (!request)
        return;
    // result stays -1 for a kind the switch does not handle, which counts as a failure and posts
    // the request's start message.
    RunOnWorker([this, request = *request] {
        auto& channel = m_Link.CommandChannel();
        int result = -1;
        switch (request.kind) {
        case LightRequestKind::ColourOn:
            result = channel.LightOn(request.side, request.colour);
            break;
        case LightRequestKind::White:
            result = channel.LightWhite();
            break;
        case LightRequestKind::Cycle:
            result = channel.LightCycle();
            break;
        }
        if (result < 0)
            PostMessage(request.startFailure, MessageIcon::None);
    });
}

// A cycle (code 7) runs on the machine by itself: stopping it sends nothing.
void FrameCore::LightStop(int code)
{
    const auto request = CheckedLightRequest(code);
    if (!request)
        return;
    // Stopping a cycle returns without a message or a request.
    if (request->kind == LightRequestKind::Cycle)
        return;
    RunOnWorker([this, request = *request] {
        auto& channel = m_Link.CommandChannel();
        // A ColourOn request is undone by turning off its own side and colour. Every other kind
        // that reaches here is ended with LightStop.
        const int result = request.kind == LightRequestKind::ColourOn ? channel.LightOff(request.side, request.colour)
                                                                      : channel.LightStop();
        if (result < 0)
            PostMessage(request.stopFailure, MessageIcon::None);
    });
}

// ---- CIS parameters ------------------------------------------------------------------

// The file is replaced whole or not at all, and a failed write is reported
// as such.
void FrameCore::FetchCisParameters()
{
    if (!IsConnected()) {
        m_Host.ShowMessage("网络不通，请检查网络连接！", MessageIcon::Error);
        return;
    }
    RunOnWorker([this] {
        CIS_PARAMETERS block;
        if (m_Link.CommandChannel().ReadCisParameters(block) < 0) {
            PostMessage("获取CIS参数指令发送失败！", MessageIcon::Error);
            return;
        }
        // The block's raw in-memory bytes, sizeof block of them, are what ends up in
        // CISParameter.bin under m_Base.
        const std::string_view bytes(reinterpret_cast<const char*>(&block), sizeof block);
        if (!ReplaceFile(m_Base + "/CISParameter.bin", bytes)) {
            PostMessage("CIS参数保存失败！", MessageIcon::Error);
            return;
        }
        PostMessage("CIS参数保存成功！", MessageIcon::Information);
    });
}

}  // namespace ostrevan
