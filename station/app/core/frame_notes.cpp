// The frame's side of the running-notes and type-in pages: serial-number
// images, learning runs with their time-out (timer 7), and the batch's
// main-control data file written at the work end.

#include <fstream>

#include "frame_blocks.h"
#include "frame_core.h"
#include "serial_image.h"
#include "station_log.h"

namespace ostrevan {

namespace {

// With the 100 ms period, the check in LearningTimeoutTick lets 1200 ticks pass and acts on the
// 1201st, so a run times out after about 120 s.
constexpr std::uint32_t kLearningTicks = 1200;
constexpr int kLearningTimeoutMs = 100;
constexpr const char* kMainControlDataName = "MainControlData.dat";

}  // namespace

void FrameCore::InstallSerialImageCallback()
{
    // The record's bytes are copied into the posted task, so the window's thread never reads the
    // caller's buffer. The last two callback arguments are ignored.
    m_Link.DataChannel().SetSerialImageCallback(
        [this](int index, const std::uint8_t* record, std::size_t bytes, int width, int height, int, float) {
            PostToWindow([this, index, data = std::vector<std::uint8_t>(record, record + bytes), width, height] {
                SerialNumberImage(index, data, width, height);
            });
        });
}

void FrameCore::SerialNumberImage(int index, const std::vector<std::uint8_t>& record, int width, int height)
{
    // An image is dropped when its index is above kHighestImageIndex, while the type-in page is in
    // use, or when its size is not positive.
    if (index > kHighestImageIndex || m_Flags.typeInMode || width <= 0 || height <= 0)
        return;
    // The first image (index 0) after a batch ended opens a new run-cash batch before it is
    // stored.
    if (index == 0 && m_Flags.newBatch)
        OpenBatch(page::kRunCash, true);
    const auto image = UnpackSerialImage(record, static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height));
    // An empty result from UnpackSerialImage means the record was too short. Only a warning with
    // the index is logged, and nothing is stored.
    if (!image) {
        LogWarning(FormatNumber("冠字号图像数据不完整：第%d张", index));
        return;
    }
    m_Data.StoreSerialImage(static_cast<std::uint32_t>(index), image->pixels, image->rowBytes, image->height);
    LogDebug(FormatNumber("显示冠字号图像：第%d张", index));
}

// ---- learning --------------------------------------------------------------------

void FrameCore::StartAdaptiveLearning()
{
    StartLearning(CUpgradeWorker::kAdaptiveLearningMode);
}

void FrameCore::StartTapeLearning()
{
    StartLearning(CUpgradeWorker::kTapeLearningMode);
}

void FrameCore::StartLearning(int mode)
{
    if (!IsConnected()) {
        m_Host.ShowMessage("网络不通！请检查网络！", MessageIcon::Error);
        return;
    }
    CUpgradeWorker& worker = m_Link.UpgradeWorker();
    auto& channel = m_Link.CommandChannel();
    // The worker starts the chosen kind of learning on the command channel. When it does not
    // start, no timer runs and nothing is shown here.
    const bool started =
        mode == CUpgradeWorker::kTapeLearningMode ? worker.StartTapeLearning(channel) : worker.StartAdaptiveLearning(channel);
    if (!started)
        return;
    // The tick count restarts with each run, so every run gets its own full time-out.
    m_Flags.learningTicks = 0;
    m_Host.StartTimer(timer::kLearningTimeout, kLearningTimeoutMs);
}

void FrameCore::LearningTimeoutTick()
{
    if (++m_Flags.learningTicks <= kLearningTicks)
        return;
    m_Host.KillTimer(timer::kLearningTimeout);
    // Only the flag of the running kind is set to 2, from a copy of the current flags. When the
    // worker reports neither mode, the flags stay as they were, but the message still shows.
    CMachineData::ResultFlags flags = m_Data.Flags();
    bool aborted = false;
    switch (m_Link.UpgradeWorker().LearningMode()) {
    case CUpgradeWorker::kTapeLearningMode:
        flags.tapeLearning = 2;
        aborted = m_Link.AbortTapeLearning();
        break;
    case CUpgradeWorker::kAdaptiveLearningMode:
        flags.adaptiveLearning = {2, 2, 2};
        aborted = m_Link.AbortAdaptiveLearning();
        break;
    default:
        break;
    }
    m_Data.SetFlags(flags);
    // A failed abort is reported as a network fault, not as a time-out.
    m_Host.ShowMessage(aborted ? "超时，自动结束学习！" : "网络不通，请检查网络后再试！", MessageIcon::Error);
    m_Host.UpdateCurrentPage(update::kResultFlags);
}

// ---- the batch's data file ---------------------------------------------------------

// With 主控数据 (SaveWave) chosen, the work end keeps the batch's notes,
// waves and the machine's result data in the batch folder.
void FrameCore::SaveMainControlData()
{
    CDataLog& log = m_Link.DataLog();
    // A value of 0 or below means the option is not chosen, and no file is written.
    if (log.SaveWave() <= 0)
        return;
    const std::string path = log.BatchPath() + "/" + kMainControlDataName;
    const std::vector<std::uint8_t> data = m_Data.BuildMainControlData();
    bool written = false;
    // Nothing is written unless CheckSaveFolder succeeds. The file is truncated, and the fail
    // check after close covers both the write and the close.
    if (log.CheckSaveFolder()) {
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
        file.close();
        written = !file.fail();
    }
    // A failure goes to the log and to the output pane's error list, with no dialog.
    if (!written) {
        const std::string text = "主控数据保存失败！路径：" + path;
        LogWarning(text);
        m_Host.AddErrorLine(text);
    }
}

}  // namespace ostrevan
