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
#include <vector>

#include "image_store.h"
#include "machine_frames.h"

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
int MatchTypeInSerial(const std::vector<std::array<std::uint8_t, kTypeInRecordSize>>& typed,
                      std::span<std::uint8_t> record);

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
    // the image stores with maxNotes slots (the MaxRMB setting).
    void Init(const std::vector<std::string>& waveTypeNames, std::size_t maxNotes);
    void ResetBatch();

    // A wave frame (0x0B02): header and data.
    void StoreWave(std::span<const std::uint8_t> payload);
    // The current slot's curves of one kind (0 code wheel, 1 time, 2
    // voltage); true when the slot's wave flag is set.
    bool GetWaveCurves(int kind, WaveCurveSet& out);

    void StoreCisImage(std::uint32_t index, std::uint32_t side, std::span<const std::uint8_t> pixels,
                       std::uint32_t width, std::uint32_t height, std::uint32_t frameType, double scale);
    void AddFullImageIndex(std::uint32_t index);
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

    const DATA_REQUEST& DataRequest() const { return m_DataRequest; }
    const DATA_REQUEST& TypeInDataRequest() const { return m_TypeInDataRequest; }
    const ResultFlags& Flags() const { return m_Flags; }
    const DEVICE_STATUS& DeviceStatus() const { return m_DeviceStatus; }
    const std::vector<std::uint32_t>& FullImageIndexes() const { return m_FullImageIndexes; }
    const CImageStore& CisImages() const { return m_CisImages; }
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
    std::size_t m_CurrentWaveSlot = 0;
    std::size_t m_WaveSlotCount = 0;
    WaveCurves m_Curves;
    std::uint32_t m_WavelessCount = 0;
    std::vector<std::uint8_t> m_WaveData;  // reserved kWaveBufferStart
    std::array<std::uint32_t, kWaveSlots> m_WaveFlags{};
    std::array<WAVE_INDEX_ENTRY, kWaveSlots> m_WaveIndex{};
    CImageStore m_CisImages;
    std::vector<std::uint32_t> m_FullImageIndexes;
    CImageStore m_SerialImages;
    DATA_REQUEST m_DataRequest;
    DATA_REQUEST m_TypeInDataRequest;
    DEVICE_STATUS m_DeviceStatus;
    ResultFlags m_Flags;
    std::uint32_t m_LastWaveSlot = 0;
};

}  // namespace ostrevan
