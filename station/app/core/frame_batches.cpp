// The frame's handling of what the data channel pushes during a batch:
// note records, waveforms, CIS and full images and the end of the batch.
// The dispatcher's buffers live only during its call, so each callback
// copies its frame and posts it to the window's thread, where batches are
// opened and the store is written.

#include <cstring>

#include "frame_blocks.h"
#include "frame_core.h"
#include "station_log.h"

namespace ostrevan {

namespace {

// Takes an owning copy of a buffer that the data channel lends only for the length of its
// callback. A length of 0 gives an empty vector.
std::vector<std::uint8_t> Copy(const std::uint8_t* data, std::size_t length)
{
    return std::vector<std::uint8_t>(data, data + length);
}

}  // namespace

// Each callback runs on the data channel's thread. It checks and copies what it is given there and
// hands the work to the window's thread, where the batch is opened and the store is written.
void FrameCore::InstallDataCallbacks()
{
    auto& channel = m_Link.DataChannel();
    channel.SetNoteCallback([this](const std::uint8_t* payload, std::size_t length) {
        // A payload shorter than one note record is dropped; a longer one is cut to the record's
        // size.
        if (length < sizeof(NOTE_RESULT))
            return;
        NOTE_RESULT note;
        // Copied byte by byte because the payload gives no alignment for NOTE_RESULT. The lambda
        // then captures the record by value.
        std::memcpy(&note, payload, sizeof note);
        PostToWindow([this, note] { NoteRecord(note); });
    });
    channel.SetWaveCallback([this](const std::uint8_t* payload, std::size_t length) {
        PostToWindow([this, data = Copy(payload, length)] { Waveform(data); });
    });
    channel.SetWorkEndCallback([this](const std::uint8_t* payload, std::size_t length) {
        PostToWindow([this, data = Copy(payload, length)] { WorkEnd(data); });
    });
    // Makes one callback per side, 0 for Y and 1 for U. The side travels with each posted image
    // into CisImage and chooses its log text.
    const auto cisImage = [this](int side) {
        return [this, side](int index, const std::uint8_t* pixels, int width, int height, int frameType, float scale) {
            // One byte per pixel: a 1600 by 200 image counts 320000 bytes. That count is both
            // charged against the queue limit and copied.
            const auto bytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
            // The bytes are reserved before posting and given back only by ImageTaken on the
            // window's thread. So the counter measures images posted but not yet handled.
            if (!QueueImage(bytes, index))
                return;
            PostToWindow([this, index, side, data = Copy(pixels, bytes), width, height, frameType, scale] {
                // Given back first, so the counter drops even when CisImage then ignores the
                // image.
                ImageTaken(data.size());
                CisImage(index, side, data, width, height, frameType, scale);
            });
        };
    };
    channel.SetCisImageYCallback(cisImage(0));
    channel.SetCisImageUCallback(cisImage(1));
    InstallSerialImageCallback();
    channel.SetFullImageCallback(
        [this](int index, const std::uint8_t* pixels, int width, int height, int frameType, float) {
            const auto bytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
            if (!QueueImage(bytes, index))
                return;
            PostToWindow([this, index, data = Copy(pixels, bytes), width, height, frameType] {
                ImageTaken(data.size());
                FullImage(index, data, width, height, frameType);
            });
        });
}

// Images wait for the window's thread in memory; when it falls this far
// behind, further images are dropped and reported instead.
bool FrameCore::QueueImage(std::size_t bytes, int index)
{
    // Reserves the bytes with a compare-and-swap loop so that callbacks on several threads cannot
    // pass the limit together. On a lost race, compare_exchange_weak reloads queued and the check
    // runs again with the fresh total. Example: with 200 MiB queued, a 60 MiB image makes 260 MiB,
    // above the 256 MiB limit, so it is dropped.
    std::size_t queued = m_QueuedImageBytes.load();
    do {
        if (queued + bytes > kQueuedImageLimit) {
            const std::string text = FormatNumber("图像来不及显示，已丢弃第%d张图像", index);
            LogWarning(text);
            // While closing, the warning goes only to the log.
            if (!m_Closing)
                m_Host.AddErrorLine(text);
            return false;
        }
    } while (!m_QueuedImageBytes.compare_exchange_weak(queued, queued + bytes));
    return true;
}

void FrameCore::ImageTaken(std::size_t bytes)
{
    // Atomic subtraction; each call gives back exactly what QueueImage reserved for that image.
    m_QueuedImageBytes -= bytes;
}

// Starts a batch: a new batch folder for the data log, an empty store, pages reset to the given
// selector, and then the store's path, taken after the folder exists. Clearing newBatch makes the
// later frames of the same batch skip this.
void FrameCore::OpenBatch(int selector, bool startRefresh)
{
    m_Link.DataLog().MakeBatchFolder();
    m_Data.ResetBatch();
    m_Host.ResetPages(selector);
    m_Data.SetBatchPath(m_Link.GetBatchPath());
    m_Flags.newBatch = false;
    m_Flags.batchRunning = true;
    // Only the running-notes tab refreshes on the timer; WorkEnd kills it.
    if (startRefresh && m_Host.CurrentTab() == tab::kRunCash)
        m_Host.StartTimer(timer::kRunCashRefresh, timer::kRunCashRefreshMs);
}

void FrameCore::NoteRecord(const NOTE_RESULT& note)
{
    const int index = static_cast<int>(note.index);
    // Type-in with entry: in this mode the first note is numbered 1 and opens a batch. It resets
    // like OpenBatch but keeps the store's batch path and starts no timer.
    if (m_Flags.typeInMode && m_Flags.entry) {
        if (m_Flags.newBatch && index == 1) {
            m_Link.DataLog().MakeBatchFolder();
            m_Data.ResetBatch();
            m_Host.ResetPages(page::kTypeIn);
            m_Flags.newBatch = false;
            m_Flags.batchRunning = true;
        }
        m_Data.AddNote(note, true);
        m_Host.UpdateCurrentPage(update::kTypeInRows);
        LogDebug(FormatNumber("显示人民币信息：第%d张", index));
        m_Host.UpdateCurrentPage(update::kTypeInRows);
    } else if (m_Flags.typeInMode) {
        if (m_Flags.newBatch && index == 1) {
            m_Flags.newBatch = false;
            m_Flags.batchRunning = true;
            m_Data.ClearTypeInResults();
            m_Host.ResetPages(page::kTypeIn);
        }
        m_Data.AddTypeInResult(note);
        m_Host.UpdateCurrentPage(update::kTypeInRows);
    } else {
        // Running notes are numbered from 0, and only note 0 of a new batch opens it and starts
        // the refresh timer.
        if (m_Flags.newBatch && index == 0)
            OpenBatch(page::kRunCash, true);
        m_Data.AddNote(note, false);
        m_Host.UpdateCurrentPage(update::kNoteResult);
        LogDebug(FormatNumber("显示人民币信息：第%d张", index));
    }
}

void FrameCore::Waveform(const std::vector<std::uint8_t>& payload)
{
    // The note index is the 32-bit word at bytes 4 to 7, read in host byte order. A payload under
    // 8 bytes counts as index 0.
    std::uint32_t index = 0;
    if (payload.size() >= 8)
        std::memcpy(&index, payload.data() + 4, sizeof index);
    // Waveform 0 opens the batch in either mode. In type-in mode no refresh timer starts and the
    // type-in page is reset too. Earlier type-in results are cleared only when entry is off.
    if (m_Flags.newBatch && index == 0) {
        OpenBatch(page::kRunCash, !m_Flags.typeInMode);
        if (m_Flags.typeInMode) {
            if (!m_Flags.entry)
                m_Data.ClearTypeInResults();
            m_Host.ResetPages(page::kTypeIn);
        }
    }
    m_Data.StoreWave(payload);
    LogDebug(FormatNumber("显示波形信号：第%d张", static_cast<int>(index)));
}

void FrameCore::WorkEnd(const std::vector<std::uint8_t>& payload)
{
    // An end with no batch running is ignored, so a repeated end does nothing.
    if (!m_Flags.batchRunning)
        return;
    m_Host.KillTimer(timer::kRunCashRefresh);
    m_Host.UpdateCurrentPage(update::kStore);
    // Set so that the first frame of the next batch opens a new one.
    m_Flags.newBatch = true;
    if (m_Flags.typeInMode) {
        m_Flags.entry = false;
        m_Host.UpdateCurrentPage(update::kTypeInBatchEnd);
    } else {
        // Outside type-in mode the end payload goes to the store before SaveMainControlData runs.
        m_Data.SetWorkEnd(payload);
        SaveMainControlData();
    }
    LogDebug("接收到workEnd");
    m_Flags.batchRunning = false;
}

void FrameCore::CisImage(int index, int side, const std::vector<std::uint8_t>& pixels, int width, int height,
                         int frameType, float scale)
{
    // Images above index 200 are not kept, and type-in mode keeps none.
    if (index > kHighestImageIndex || m_Flags.typeInMode)
        return;
    // A CIS image of note 0 may arrive before the note itself, so it too can open the batch.
    if (index == 0 && m_Flags.newBatch)
        OpenBatch(page::kRunCash, true);
    m_Data.StoreCisImage(static_cast<std::uint32_t>(index), static_cast<std::uint32_t>(side), pixels,
                         static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height),
                         static_cast<std::uint32_t>(frameType), scale);
    LogDebug(FormatNumber(side == 0 ? "显示CIS图像Y：第%d张" : "显示CIS图像U：第%d张", index));
}

void FrameCore::FullImage(int index, const std::vector<std::uint8_t>& pixels, int width, int height, int frameType)
{
    if (index > kHighestImageIndex || m_Flags.typeInMode)
        return;
    // Builds a greyscale bitmap header for width × height one-byte pixels; for example, 1600 × 200
    // gives 320000 image bytes. The image is written through the data log. Unlike CisImage, this
    // never opens a batch.
    BitmapInfo info = MakeGreyBitmapInfo();
    const auto w = static_cast<std::uint32_t>(width);
    const auto h = static_cast<std::uint32_t>(height);
    SetBitmapSize(info, w, h, w * h);
    m_Link.DataLog().WriteMp8Image(index, info, pixels, static_cast<std::uint32_t>(frameType));
    // The store gets only the index; the pixels go to the file.
    m_Data.AddFullImageIndex(static_cast<std::uint32_t>(index));
    LogDebug(FormatNumber("获取完整图像：第%d张", index));
}

}  // namespace ostrevan
