// The frame's side of the running-notes and type-in pages: serial-number
// images, learning runs with their time-out (timer 7), and the batch's
// main-control data file written at the work end.

#include <cstring>
#include <fstream>
#include <optional>

#include "frame_blocks.h"
#include "frame_core.h"
#include "station_log.h"

namespace ostrevan {

namespace {

constexpr int kHighestImageIndex = 200;
constexpr int kAdaptiveMode = 0;
constexpr int kTapeMode = 1;
constexpr std::uint32_t kLearningTicks = 1200;
constexpr int kLearningTimeoutMs = 100;
constexpr const char* kMainControlDataName = "MainControlData.dat";

// The serial-number image record's column words, one byte per pixel: row y
// of column x is set when bit y of column word x is. The record of the
// image head's width: 10 bytes, then a 32-bit word per column of the width
// rounded up to 8. Nothing when the record is short or the image is taller
// than the 32 rows a word carries.
//
// This is the one place that reads the record; the shared unpacker of the
// serial-number image records takes its place where it exists.
std::optional<std::vector<std::uint8_t>> SpreadSerialImage(const std::vector<std::uint8_t>& record,
                                                            std::uint32_t rowBytes, std::uint32_t height)
{
    constexpr std::size_t kColumnWordsAt = 10;
    if (height > 32 || kColumnWordsAt + 4 * std::size_t{rowBytes} > record.size())
        return std::nullopt;
    std::vector<std::uint8_t> pixels(std::size_t{rowBytes} * height);
    for (std::size_t x = 0; x < rowBytes; ++x) {
        std::uint32_t word = 0;
        std::memcpy(&word, record.data() + kColumnWordsAt + 4 * x, sizeof word);
        for (std::size_t y = 0; y < height; ++y)
            pixels[y * rowBytes + x] = (word >> y) & 1u ? 0xFF : 0x00;
    }
    return pixels;
}

}  // namespace

void FrameCore::InstallSerialImageCallback()
{
    m_Link.DataChannel().SetSerialImageCallback(
        [this](int index, const std::uint8_t* record, std::size_t bytes, int width, int height, int, float) {
            PostToWindow([this, index, data = std::vector<std::uint8_t>(record, record + bytes), width, height] {
                SerialNumberImage(index, data, width, height);
            });
        });
}

void FrameCore::SerialNumberImage(int index, const std::vector<std::uint8_t>& record, int width, int height)
{
    if (index > kHighestImageIndex || m_Flags.typeInMode || width <= 0 || height <= 0)
        return;
    if (index == 0 && m_Flags.newBatch)
        OpenBatch(page::kRunCash, true);
    const auto rowBytes = static_cast<std::uint32_t>((std::size_t(width) + 7) / 8 * 8);
    const auto pixels = SpreadSerialImage(record, rowBytes, static_cast<std::uint32_t>(height));
    if (!pixels) {
        LogWarning(FormatNumber("冠字号图像数据不完整：第%d张", index));
        return;
    }
    m_Data.StoreSerialImage(static_cast<std::uint32_t>(index), *pixels, rowBytes, static_cast<std::uint32_t>(height));
    LogDebug(FormatNumber("显示冠字号图像：第%d张", index));
}

// ---- learning --------------------------------------------------------------------

void FrameCore::StartAdaptiveLearning()
{
    StartLearning(kAdaptiveMode);
}

void FrameCore::StartTapeLearning()
{
    StartLearning(kTapeMode);
}

void FrameCore::StartLearning(int mode)
{
    if (!IsConnected()) {
        m_Host.ShowMessage("网络不通！请检查网络！", MessageIcon::Error);
        return;
    }
    CUpgradeWorker& worker = m_Link.UpgradeWorker();
    auto& channel = m_Link.CommandChannel();
    const bool started =
        mode == kTapeMode ? worker.StartTapeLearning(channel) : worker.StartAdaptiveLearning(channel);
    if (!started)
        return;
    m_Flags.learningTicks = 0;
    m_Host.StartTimer(timer::kLearningTimeout, kLearningTimeoutMs);
}

void FrameCore::LearningTimeoutTick()
{
    if (++m_Flags.learningTicks <= kLearningTicks)
        return;
    m_Host.KillTimer(timer::kLearningTimeout);
    CMachineData::ResultFlags flags = m_Data.Flags();
    bool aborted = false;
    switch (m_Link.UpgradeWorker().LearningMode()) {
    case kTapeMode:
        flags.tapeLearning = 2;
        aborted = m_Link.AbortTapeLearning();
        break;
    case kAdaptiveMode:
        flags.adaptiveLearning = {2, 2, 2};
        aborted = m_Link.AbortAdaptiveLearning();
        break;
    default:
        break;
    }
    m_Data.SetFlags(flags);
    m_Host.ShowMessage(aborted ? "超时，自动结束学习！" : "网络不通，请检查网络后再试！", MessageIcon::Error);
    m_Host.UpdateCurrentPage(update::kResultFlags);
}

// ---- the batch's data file ---------------------------------------------------------

// With 主控数据 (SaveWave) chosen, the work end keeps the batch's notes,
// waves and the machine's result data in the batch folder.
void FrameCore::SaveMainControlData()
{
    CDataLog& log = m_Link.DataLog();
    if (log.SaveWave() <= 0)
        return;
    const std::string path = log.BatchPath() + "/" + kMainControlDataName;
    const std::vector<std::uint8_t> data = m_Data.BuildMainControlData();
    bool written = false;
    if (log.CheckSaveFolder()) {
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
        file.close();
        written = !file.fail();
    }
    if (!written) {
        const std::string text = "主控数据保存失败！路径：" + path;
        LogWarning(text);
        m_Host.AddErrorLine(text);
    }
}

}  // namespace ostrevan
