// The frame's side of the CIS calibration: starting and cancelling the
// calibration thread, showing its images, and what happens when it ends.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

#include "cis_adjust_option.h"
#include "cis_calibration.h"
#include "frame_core.h"
#include "station_log.h"

namespace ostrevan {

namespace {

// How often AskOnWindow wakes to check whether the frame is closing while it waits for an answer.
constexpr auto kAnswerPoll = std::chrono::milliseconds(100);

// The calibration run's view of the frame, on the calibration thread.
class FrameCalibrationHost : public ICisCalibrationHost {
public:
    using Ask = std::function<int(std::function<int()>, int)>;

    // Keeps references to the context and the window, so it must not outlive the frame. Each
    // window step goes through ask, which runs it on the window's thread.
    FrameCalibrationHost(CIS_CALIBRATION_CONTEXT& context, IFrameHost& window, Ask ask,
                         std::function<void(int)> showImages)
        : m_Context(context), m_Window(window), m_Ask(std::move(ask)), m_ShowImages(std::move(showImages))
    {
    }

    int CisModel() override { return CurrentCisAdjust().cisType; }
    bool Running() override { return m_Context.run; }
    int Capture(std::int32_t selector, const CIS_PARAMETERS& block, std::span<std::uint8_t> out,
                std::size_t& size) override
    {
        return m_Context.channel->CaptureCisImage(selector, block, out, size);
    }
    int Upload(const CIS_PARAMETERS& block) override { return m_Context.channel->UploadCisParameters(block); }
    // The answer is not used; a closing frame just skips showing the images.
    void ShowImages(int kind) override
    {
        m_Ask([this, kind] {
            m_ShowImages(kind);
            return 0;
        }, 0);
    }
    bool Confirm(const std::string& text) override
    {
        // True only when the message was shown; a closing frame answers 0, which gives false.
        return m_Ask([this, text] {
            m_Window.ConfirmMessage(text, MessageIcon::Information);
            return 1;
        }, 0) == 1;
    }
    int Warn(const std::string& text) override
    {
        // A closing frame answers calibration::kAbort instead of asking.
        return m_Ask([this, text] { return m_Window.AskCalibrationWarning(text); }, calibration::kAbort);
    }

private:
    CIS_CALIBRATION_CONTEXT& m_Context;
    IFrameHost& m_Window;
    Ask m_Ask;
    std::function<void(int)> m_ShowImages;
};

}  // namespace

void FrameCore::OnCisCalibrate()
{
    // The thread body runs the calibration, then done, and only then clears run; busy shows that a
    // run is in progress.
    m_Flags.calibration = true;
    LogInfo("开始CIS校准");
    CIS_CALIBRATION_CONTEXT& context = m_Link.CisCalibration();
    if (context.busy) {
        m_Host.ShowMessage("正在进行CIS校准！", MessageIcon::Warning);
        return;
    }
    // Set while no thread uses them.
    context.channel = &m_Link.CommandChannel();
    // done runs on the calibration thread; OnCalibrationDone moves to the window's thread by
    // itself.
    context.done = [this] { OnCalibrationDone(); };
    context.run = true;
    StartThreadUnlessRunning(context.thread, context.busy, [this, &context] {
        CisCalibrationThread();
        context.done();
        context.run = false;
    });
}

void FrameCore::OnCisCalibrateCancel()
{
    // Only clears run; the thread sees this through Running() and ends at its own pace.
    m_Link.CisCalibration().run = false;
}

void FrameCore::OnCalibImage(int kind)
{
    m_Data.LoadReferenceImages(kind, m_Base);
    m_Host.UpdateCurrentPage(update::kReferenceImages);
}

void FrameCore::CisCalibrationThread()
{
    // Runs on the calibration thread; every window step the run needs goes through AskOnWindow.
    FrameCalibrationHost host(
        m_Link.CisCalibration(), m_Host,
        [this](std::function<int()> ask, int whenClosed) { return AskOnWindow(std::move(ask), whenClosed); },
        [this](int kind) { OnCalibImage(kind); });
    CisCalibrationRun run(host, m_Base);
    run.Run();
}

void FrameCore::OnCalibrationDone()
{
    if (m_Closing)
        return;
    // Read here on the calibration thread because it waits on the machine; only the result is
    // posted.
    const DEVICE_STATUS status = ReadDeviceStatusOrCleared();
    PostToWindow([this, status] {
        m_Flags.calibration = false;
        m_Host.ResetPages(page::kDebug);
        m_Data.SetDeviceStatus(status);
        m_Host.UpdateCurrentPage(update::kCalibrationDone);
        m_Host.UpdatePages(page::kRunCash, update::kResultFlags);
        m_Host.UpdatePages(page::kDebug, update::kResultFlags);
    });
}

int FrameCore::AskOnWindow(std::function<int()> ask, int whenClosed)
{
    struct Answer {
        std::mutex mutex;
        std::condition_variable given;
        std::optional<int> value;
    };
    // Shared state outlives this call. When this call returns whenClosed, the posted step may
    // still run and write into it, or may never run.
    auto answer = std::make_shared<Answer>();
    PostToWindow([answer, ask = std::move(ask)] {
        const int value = ask();
        std::lock_guard lock(answer->mutex);
        answer->value = value;
        answer->given.notify_all();
    });
    std::unique_lock lock(answer->mutex);
    // Checks m_Closing at least every 100 ms, since a closing frame drops posted steps and would
    // never answer.
    while (!answer->value) {
        if (m_Closing)
            return whenClosed;
        answer->given.wait_for(lock, kAnswerPoll);
    }
    return *answer->value;
}

// Cancels the run and wakes a capture or upload that waits on the machine;
// the thread's other waits end as soon as the frame is closing.
void FrameCore::StopCisCalibration()
{
    CIS_CALIBRATION_CONTEXT& context = m_Link.CisCalibration();
    // The command connection is closed every 20 ms for up to kCloseDrainMs, so a blocked capture
    // or upload returns. The thread is joined after that.
    context.run = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kCloseDrainMs);
    while (context.busy && std::chrono::steady_clock::now() < deadline) {
        m_Link.CommandChannel().CloseConnection();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (context.busy)
        LogWarning("CIS校准线程未能及时结束");
    JoinThread(context.thread);
}

}  // namespace ostrevan
