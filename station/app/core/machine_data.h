#pragma once

// The station's store of what the machine reports. It is owned by one
// thread (the window's): the data channel's callbacks hand their frames to
// that thread before they reach the store, so it needs no lock of its own.
// The image stores keep their own mutex for the image views.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "config_files.h"
#include "image_store.h"
#include "machine_frames.h"
#include "mp8_image.h"

namespace ostrevan {

inline constexpr std::size_t kWaveCurveCount = 22;
inline constexpr std::size_t kWaveCurveCapacity = 0x3000;
inline constexpr std::size_t kWaveSlots = 200;
inline constexpr std::size_t kWaveHeaderSize = 24;
inline constexpr std::size_t kWaveTailSize = 8192;  // the end offset stops this short of the data's end
inline constexpr std::size_t kWaveBufferStart = 0x1900000;
inline constexpr std::size_t kMaxWaveData = 0x6400000;
inline constexpr std::size_t kCisSlotWidth = 720;
inline constexpr std::size_t kCisSlotHeight = 360;
inline constexpr std::size_t kSerialSlotWidth = 160;
inline constexpr std::size_t kSerialSlotHeight = 32;
inline constexpr std::size_t kTypeInRecordSize = 52;
inline constexpr std::size_t kReferenceWidth = 2160;
inline constexpr std::size_t kReferenceHeight = 360;
inline constexpr std::size_t kSectionTableSize = 792;
inline constexpr std::size_t kWaveIndexSize = 2480;
inline constexpr std::size_t kResultDataSize = 28800;
inline constexpr std::size_t kStateWheelSize = 18472;
inline constexpr std::size_t kWorkEndSize = kWaveIndexSize + kResultDataSize + kStateWheelSize;
inline constexpr std::size_t kMainControlFixedSize = kSectionTableSize + kWaveIndexSize + kResultDataSize
    + kStateWheelSize;

using TypeInRecord = std::array<std::uint8_t, kTypeInRecordSize>;

// A note of a type-in batch against the serials typed in.
struct TYPE_IN_RESULT {
    std::array<char, 16> serial{};
    std::int32_t index = -1;  // into the type-in list; -1 when none matched
};
static_assert(sizeof(TYPE_IN_RESULT) == 20);

// An 8-bit grey bitmap's information: the 40-byte header and its colour
// table, as the image views and the image files take it.
using BitmapInfo = std::array<std::uint8_t, kBitmapInfoSize>;

// One plane, 8 bits per pixel, no compression, entry i of the colour table
// grey i; width, height and image size 0.
BitmapInfo MakeGreyBitmapInfo();
void SetBitmapSize(BitmapInfo& info, std::uint32_t width, std::uint32_t height, std::uint32_t imageSize);

struct WAVE_CURVE {
    std::string name;
    std::vector<std::int32_t> values;  // at most kWaveCurveCapacity
};
using WaveCurveSet = std::vector<WAVE_CURVE>;

// One slot of the station's wave index.
struct WAVE_INDEX_ENTRY {
    std::uint32_t start = 0;
    std::uint32_t word16 = 0;
    std::uint32_t end = 0;  // start + data length - 8192
};

struct WaveCurves {
    WaveCurveSet codeWheel;
    WaveCurveSet time;
    WaveCurveSet voltage;
};

// Curve index of a channel code, -1 for a code without a curve.
int WaveChannelToCurve(std::uint32_t channelCode);

// Decodes one slot's wave data into the three sets (whose curves it
// empties first); false when the slot or its offsets lie outside the data.
bool DecodeWaveCurves(std::size_t slot, std::size_t slotCount, std::span<const WAVE_INDEX_ENTRY> index,
                      std::span<const std::uint8_t> waveData, WaveCurves& curves);

// Resizes a width x (newHeight x scale) 8-bit image to width x newHeight
// with bilinear interpolation.
void ResizeImageRows(std::size_t width, std::size_t newHeight, std::span<const std::uint8_t> in,
                     std::span<std::uint8_t> out, double scale);

// The typed entry whose characters 4 to 9 equal the record's and of whose
// characters 0 to 3 at least two do; its first 12 bytes then replace the
// record's. -1 when none.
int MatchTypeInSerial(const std::vector<TypeInRecord>& typed, std::span<std::uint8_t> record);

class CMachineData {
public:
    struct ResultFlags {
        std::int32_t cisCalibration = 0;
        std::int32_t lineCalibration = 0;
        std::array<std::int32_t, 3> adaptiveLearning{};
        std::int32_t tapeLearning = 0;
    };

    CMachineData();

    // Builds the curve sets from the 22 wave data type names and prepares
    // the image stores with MaxRMB slots (section MaxRMBOption of the
    // configuration file, default 200; a store refuses more than 10000).
    void Init(const std::vector<std::string>& waveTypeNames, const std::string& configPath);
    void ResetBatch();
    void SetBatchPath(const std::string& path) { m_BatchPath = path; }
    const std::string& BatchPath() const { return m_BatchPath; }

    // A note record (0x0B01); with copyToTypeIn the type-in list becomes a
    // copy of the note list.
    void AddNote(const NOTE_RESULT& note, bool copyToTypeIn);
    // Matches a note of a type-in batch against the type-in list; nothing
    // while the list is empty.
    void AddTypeInResult(const NOTE_RESULT& note);
    // The serial of typed entry row, in GBK cut to 15 bytes of whole
    // characters; nothing for a row not in the list.
    void SetTypeInSerial(std::size_t row, std::string_view text);
    void ClearTypeInResults() { m_TypeInResults.clear(); }

    // A wave frame (0x0B02): header and data.
    void StoreWave(std::span<const std::uint8_t> payload);
    // The current slot's curves of one kind (0 code wheel, 1 time, 2
    // voltage); true when the slot's wave flag is set.
    bool GetWaveCurves(int kind, WaveCurveSet& out);

    void StoreCisImage(std::uint32_t index, std::uint32_t side, std::span<const std::uint8_t> pixels,
                       std::uint32_t width, std::uint32_t height, std::uint32_t frameType, double scale);
    // A serial-number image already spread to one byte per pixel: rowBytes
    // x height bytes. Taller than 32 rows or larger than its slot: dropped.
    void StoreSerialImage(std::uint32_t index, std::span<const std::uint8_t> pixels, std::uint32_t rowBytes,
                          std::uint32_t height);
    void AddFullImageIndex(std::uint32_t index);
    // A copy of the note's CIS image record, left as it was for an index
    // without one, and the CIS bitmap information sized from the record.
    BitmapInfo GetCisImage(std::size_t index, IMAGE_RECORD& record);
    // The same for serial-number images, except that an index without an
    // image zeroes the size; the image size is the record's byte count.
    BitmapInfo GetSerialImage(std::size_t index, IMAGE_RECORD& record);
    void SetDataRequest(const std::vector<int>& choices);
    // The work-end frame (0x0B03); a payload short of its three parts is
    // ignored.
    void SetWorkEnd(std::span<const std::uint8_t> payload);
    // The batch's data file: section table, the station's wave index, the
    // result data, the wave data and the state wheel.
    std::vector<std::uint8_t> BuildMainControlData() const;
    // 0 zero, 1 standard white, 2 best white, 3 standard black, read from
    // the adjust folders under baseFolder; any missing or short file leaves
    // both images zero.
    void LoadReferenceImages(int kind, const std::string& baseFolder);
    const std::vector<std::uint8_t>& ReferenceImage(int side) const
    {
        return side == 0 ? m_ReferenceY : m_ReferenceU;
    }
    void SetDeviceStatus(const DEVICE_STATUS& status);
    // The last machine state read while tuning, channels in display order.
    const MACHINE_STATE& MachineState() const { return m_State; }
    void SetMachineState(const MACHINE_STATE& state) { m_State = state; }

    const DATA_REQUEST& DataRequest() const { return m_DataRequest; }
    const DATA_REQUEST& TypeInDataRequest() const { return m_TypeInDataRequest; }
    const ResultFlags& Flags() const { return m_Flags; }
    // The frame also marks failures (2, 3) and an unknown state (-1).
    void SetFlags(const ResultFlags& flags) { m_Flags = flags; }

    // The machine's time as the debug page shows it, and the data text.
    const std::string& TimeText() const { return m_TimeText; }
    void SetTimeText(const std::string& text) { m_TimeText = text; }
    const std::string& DataText() const { return m_DataText; }
    void SetDataText(const std::string& text) { m_DataText = text; }
    // The settings scheme sent at connection ("不配置": none) and how that
    // went (-1 none, 1 applied or equal, 2 failed).
    const std::string& SchemeName() const { return m_SchemeName; }
    void SetSchemeName(const std::string& name) { m_SchemeName = name; }
    std::int32_t SchemeResult() const { return m_SchemeResult; }
    void SetSchemeResult(std::int32_t result) { m_SchemeResult = result; }
    const DEVICE_STATUS& DeviceStatus() const { return m_DeviceStatus; }
    // The upgrade page's progress (percent) and status text.
    int UpgradeProgress() const { return m_UpgradeProgress; }
    void SetUpgradeProgress(int percent) { m_UpgradeProgress = percent; }
    const std::string& UpgradeStatusText() const { return m_UpgradeStatusText; }
    void SetUpgradeStatusText(const std::string& text) { m_UpgradeStatusText = text; }
    const std::vector<std::uint32_t>& FullImageIndexes() const { return m_FullImageIndexes; }
    // The note of the last full image saved in this batch (0 before any).
    std::uint32_t LastFullImageIndex() const { return m_FullImageIndexes.empty() ? 0 : m_FullImageIndexes.back(); }
    const CImageStore& CisImages() const { return m_CisImages; }
    const CImageStore& SerialImages() const { return m_SerialImages; }
    const std::vector<NOTE_RESULT>& Notes() const { return m_Notes; }
    const std::vector<TypeInRecord>& TypeInList() const { return m_TypeInList; }
    const std::vector<TYPE_IN_RESULT>& TypeInResults() const { return m_TypeInResults; }
    std::uint32_t LastNoteIndex() const { return m_LastNoteIndex; }
    std::uint32_t LastWaveSlot() const { return m_LastWaveSlot; }
    std::uint32_t LastSerialImageIndex() const { return m_LastSerialImageIndex; }
    std::size_t WaveSlotCount() const { return m_WaveSlotCount; }
    std::size_t WaveBytesUsed() const { return m_WaveData.size(); }
    std::uint32_t WaveFlag(std::size_t slot) const { return m_WaveFlags.at(slot); }
    std::size_t CurrentWaveSlot() const { return m_CurrentWaveSlot; }
    void SetCurrentWaveSlot(std::size_t slot) { m_CurrentWaveSlot = slot; }
    const WAVE_INDEX_ENTRY& WaveIndexEntry(std::size_t slot) const { return m_WaveIndex.at(slot); }

private:
    MACHINE_STATE m_State;
    std::vector<std::uint8_t> m_ReferenceY = std::vector<std::uint8_t>(kReferenceWidth * kReferenceHeight, 0);
    std::vector<std::uint8_t> m_ReferenceU = std::vector<std::uint8_t>(kReferenceWidth * kReferenceHeight, 0);
    std::vector<std::uint8_t> m_MachineWaveIndex = std::vector<std::uint8_t>(kWaveIndexSize, 0);
    std::vector<std::uint8_t> m_ResultData = std::vector<std::uint8_t>(kResultDataSize, 0);
    std::vector<std::uint8_t> m_StateWheel = std::vector<std::uint8_t>(kStateWheelSize, 0);
    std::string m_BatchPath;
    std::size_t m_CurrentWaveSlot = 0;
    std::size_t m_WaveSlotCount = 0;
    WaveCurves m_Curves;
    std::uint32_t m_WavelessCount = 0;
    std::vector<std::uint8_t> m_WaveData;  // reserved kWaveBufferStart
    std::array<std::uint32_t, kWaveSlots> m_WaveFlags{};
    std::array<WAVE_INDEX_ENTRY, kWaveSlots> m_WaveIndex{};
    BitmapInfo m_CisBitmap = MakeGreyBitmapInfo();
    BitmapInfo m_SerialBitmap = MakeGreyBitmapInfo();
    CImageStore m_CisImages;
    std::vector<std::uint32_t> m_FullImageIndexes;
    CImageStore m_SerialImages;
    std::vector<NOTE_RESULT> m_Notes;
    std::vector<TypeInRecord> m_TypeInList;
    std::vector<TYPE_IN_RESULT> m_TypeInResults;
    DATA_REQUEST m_DataRequest;
    DATA_REQUEST m_TypeInDataRequest;
    DEVICE_STATUS m_DeviceStatus;
    ResultFlags m_Flags;
    std::string m_TimeText;
    std::string m_DataText;
    std::string m_SchemeName = std::string(kNoScheme);
    std::int32_t m_SchemeResult = 0;
    int m_UpgradeProgress = 0;
    std::string m_UpgradeStatusText;
    std::uint32_t m_LastNoteIndex = 0;
    std::uint32_t m_LastWaveSlot = 0;
    std::uint32_t m_LastSerialImageIndex = 0;
};

}  // namespace ostrevan
