/*
 * Holds what the machine reports for a batch: note results, wave samples packed into one growing
 * buffer with a per-slot offset index, CIS and serial-number images in two image stores, type-in
 * serial lists, device flags and the work-end sections. Init sizes the curve sets and image stores
 * from the configuration; ResetBatch clears per-batch state; StoreWave, StoreCisImage,
 * StoreSerialImage and AddNote fill it as data arrive. GetWaveCurves decodes the current slot on
 * demand, and BuildMainControlData packs the wave index, result data, wave bytes and state wheel
 * into one block behind a section table.
 */
#include "machine_data.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "code_page.h"

namespace ostrevan {

namespace {

// Only sample pairs whose second word has this value in its low 4 bits are decoded; all others are
// skipped.
constexpr std::uint32_t kSampleRecord = 6;
// The code wheel value is 12 bits; when it drops, 4096 is added, e.g. 4090, 5, 10 become 4090,
// 4101, 4106.
constexpr std::uint32_t kCodeWheelWrap = 4096;

// A channel's curve index is its position here; samples from channels not listed are dropped.
constexpr std::array<std::uint32_t, kWaveCurveCount> kCurveChannels = {
    88, 16, 72, 64, 80, 32, 26, 25, 27, 24, 28, 31, 58, 57, 56, 60, 62, 63, 61, 59, 48, 40};

// Reads through memcpy, so p need not be aligned; the value is in host byte order.
std::uint32_t ReadU32(const std::uint8_t* p)
{
    std::uint32_t value;
    std::memcpy(&value, p, sizeof value);
    return value;
}

// Names beyond kWaveCurveCount are ignored, and curves without a name keep an empty one.
WaveCurveSet MakeCurveSet(const std::vector<std::string>& names)
{
    WaveCurveSet set(kWaveCurveCount);
    for (std::size_t i = 0; i < set.size() && i < names.size(); ++i)
        set[i].name = names[i];
    return set;
}

// Clears the samples but keeps each curve's name.
void EmptyCurves(WaveCurveSet& set)
{
    for (WAVE_CURVE& curve : set)
        curve.values.clear();
}

}  // namespace

// Builds a 40-byte BITMAPINFOHEADER followed by a 256-entry colour table for 8-bit grey images;
// width, height and image size are left 0 for SetBitmapSize.
BitmapInfo MakeGreyBitmapInfo()
{
    BitmapInfo info{};
    const auto put16 = [&info](std::size_t at, std::uint16_t value) { std::memcpy(info.data() + at, &value, 2); };
    const std::uint32_t headerSize = 40;
    std::memcpy(info.data(), &headerSize, 4);
    put16(12, 1);  // planes
    put16(14, 8);  // bits per pixel
    // Entry i has blue, green and red all equal to i, and its fourth byte stays 0, so pixel value
    // i shows as that grey.
    for (std::size_t i = 0; i < 256; ++i) {
        const auto grey = static_cast<std::uint8_t>(i);
        info[headerSize + 4 * i] = grey;
        info[headerSize + 4 * i + 1] = grey;
        info[headerSize + 4 * i + 2] = grey;
    }
    return info;
}

// Writes the header's width, height and image-size fields at offsets 4, 8 and 20.
void SetBitmapSize(BitmapInfo& info, std::uint32_t width, std::uint32_t height, std::uint32_t imageSize)
{
    std::memcpy(info.data() + 4, &width, 4);
    std::memcpy(info.data() + 8, &height, 4);
    std::memcpy(info.data() + 20, &imageSize, 4);
}

int WaveChannelToCurve(std::uint32_t channelCode)
{
    const auto found = std::find(kCurveChannels.begin(), kCurveChannels.end(), channelCode);
    return found == kCurveChannels.end() ? -1 : static_cast<int>(found - kCurveChannels.begin());
}

bool DecodeWaveCurves(std::size_t slot, std::size_t slotCount, std::span<const WAVE_INDEX_ENTRY> index,
                      std::span<const std::uint8_t> waveData, WaveCurves& curves)
{
    // The sets are emptied first, so a failed decode leaves empty curves rather than the previous
    // slot's.
    for (WaveCurveSet* set : {&curves.codeWheel, &curves.time, &curves.voltage}) {
        set->resize(kWaveCurveCount);
        EmptyCurves(*set);
    }
    // slotCount must lie within kWaveSlots and the index, and slot within slotCount.
    if (slotCount > kWaveSlots || slotCount > index.size() || slot >= slotCount)
        return false;
    const WAVE_INDEX_ENTRY& entry = index[slot];
    // The stored end leaves out the tail, so it is added back; 64 bits keep end plus tail from
    // overflowing.
    const std::uint64_t stop = std::uint64_t{entry.end} + kWaveTailSize;
    // Start and end both 0 mark an empty slot, which is what StoreWave writes for rejected data.
    if ((entry.start == 0 && entry.end == 0) || stop > waveData.size() || entry.start > stop)
        return false;
    // Reads 8-byte pairs from start rounded down to 4; e.g. start 10, stop 30 give limit 28 and
    // pairs at 8 and 16, since 24 + 8 passes 28.
    for (std::uint64_t at = entry.start / 4 * 4; at + 8 <= stop / 4 * 4; at += 8) {
        const std::uint32_t first = ReadU32(waveData.data() + at);
        const std::uint32_t second = ReadU32(waveData.data() + at + 4);
        if ((second & 0xF) != kSampleRecord)
            continue;
        const int curve = WaveChannelToCurve((second >> 4) & 0x7F);
        // Capacity is checked on the code wheel curve alone; the three sets always grow together,
        // so they stay the same length.
        if (curve < 0 || curves.codeWheel[static_cast<std::size_t>(curve)].values.size() >= kWaveCurveCapacity)
            continue;
        const auto c = static_cast<std::size_t>(curve);
        // Bits 11 to 22 of the second word; bits 4 to 10 gave the channel.
        const std::uint32_t adc = (second >> 11) & 0xFFF;
        curves.codeWheel[c].values.push_back(static_cast<std::int32_t>(first & 0xFFF));
        curves.time[c].values.push_back(static_cast<std::int32_t>(first >> 12));
        // Scales the 12-bit reading to 0..5000, e.g. 4095 gives 5000 and 2048 gives 2500 after
        // integer division.
        curves.voltage[c].values.push_back(static_cast<std::int32_t>(adc * 5000 / 4095));
    }
    for (WAVE_CURVE& curve : curves.codeWheel) {
        for (std::size_t i = 1; i < curve.values.size(); ++i) {
            // Each value is compared with the already adjusted one before it, so 4096 is added at
            // most once per value.
            if (curve.values[i] < curve.values[i - 1])
                curve.values[i] += kCodeWheelWrap;
        }
    }
    return true;
}

// Squeezes the first newHeight * scale rows of in into newHeight rows of the same width by linear
// interpolation.
void ResizeImageRows(std::size_t width, std::size_t newHeight, std::span<const std::uint8_t> in,
                     std::span<std::uint8_t> out, double scale)
{
    const auto rows = static_cast<int>(static_cast<double>(newHeight) * scale);
    const cv::Mat source(rows, static_cast<int>(width), CV_8UC1, const_cast<std::uint8_t*>(in.data()));
    // target wraps out's memory; with matching size and type, cv::resize writes into it in place.
    cv::Mat target(static_cast<int>(newHeight), static_cast<int>(width), CV_8UC1, out.data());
    cv::resize(source, target, target.size(), 0, 0, cv::INTER_LINEAR);
}

// A typed entry matches when bytes 4 to 9 are equal and at least 2 of bytes 0 to 3 agree; its
// first 12 bytes then overwrite the record's, and the first match's index is returned, or -1.
int MatchTypeInSerial(const std::vector<TypeInRecord>& typed, std::span<std::uint8_t> record)
{
    for (std::size_t i = 0; i < typed.size(); ++i) {
        const auto& entry = typed[i];
        if (!std::equal(entry.begin() + 4, entry.begin() + 10, record.begin() + 4))
            continue;
        int same = 0;
        for (std::size_t k = 0; k < 4; ++k)
            same += entry[k] == record[k] ? 1 : 0;
        if (same >= 2) {
            std::copy_n(entry.begin(), 12, record.begin());
            return static_cast<int>(i);
        }
    }
    return -1;
}

CMachineData::CMachineData()
{
    m_State.potentiometers.word1 = 1050;
    for (auto& channel : m_State.potentiometers.channels)
        channel.state = 2;
    // Reserving kWaveBufferStart bytes avoids repeated reallocation while the first waves arrive.
    m_WaveData.reserve(kWaveBufferStart);
    // The default request fills all four type slots, as traced in SetDataRequest.
    SetDataRequest({1, 3, 2, 4});
    m_TypeInDataRequest.tail[1] = 1;
    m_TypeInDataRequest.tail[3] = 1;
    m_DeviceStatus.words[1] = -1;
    m_DeviceStatus.words[7] = -1;
}

void CMachineData::Init(const std::vector<std::string>& waveTypeNames, const std::string& configPath)
{
    m_Curves = {MakeCurveSet(waveTypeNames), MakeCurveSet(waveTypeNames), MakeCurveSet(waveTypeNames)};
    const int maxNotes = ReadMaxNotes(configPath);
    // A negative count becomes 0 slots. Prepare's result is not checked; a failed store keeps no
    // slots, so its Store rejects every image.
    const auto slots = static_cast<std::size_t>(std::max(maxNotes, 0));
    m_CisImages.Prepare(slots, kCisSlotWidth, kCisSlotHeight);
    m_SerialImages.Prepare(slots, kSerialSlotWidth, kSerialSlotHeight);
    m_FullImageIndexes.clear();
    m_TimeText.clear();
    m_DataText.clear();
    m_SchemeName = kNoScheme;
}

// Keeps the type-in list, the curve names and the images' memory; the stores only drop their
// records.
void CMachineData::ResetBatch()
{
    m_CurrentWaveSlot = 0;
    m_WaveSlotCount = 0;
    m_WavelessCount = 0;
    m_WaveData.clear();
    m_WaveFlags.fill(0);
    m_WaveIndex.fill({});
    m_CisImages.Clear();
    m_SerialImages.Clear();
    m_FullImageIndexes.clear();
    m_Notes.clear();
    m_TypeInResults.clear();
    m_BatchPath.clear();
    m_LastNoteIndex = 0;
    m_LastWaveSlot = 0;
    m_LastSerialImageIndex = 0;
}

void CMachineData::AddNote(const NOTE_RESULT& note, bool copyToTypeIn)
{
    m_Notes.push_back(note);
    m_LastNoteIndex = note.index;
    if (!copyToTypeIn)
        return;
    // The whole list is rebuilt from every note, each record starting with the note's bytes and
    // zeros after, so serials edited by SetTypeInSerial are overwritten on the next copy.
    m_TypeInList.assign(m_Notes.size(), TypeInRecord{});
    for (std::size_t i = 0; i < m_Notes.size(); ++i)
        std::memcpy(m_TypeInList[i].data(), &m_Notes[i], sizeof(NOTE_RESULT));
}

void CMachineData::AddTypeInResult(const NOTE_RESULT& note)
{
    // Nothing is recorded until a type-in list exists.
    if (m_TypeInList.empty())
        return;
    TypeInRecord record{};
    std::memcpy(record.data(), &note, sizeof note);
    const std::string_view serial(note.serial.data(), note.serial.size());
    // A serial starting with ERROR gets -1 without matching; a match rewrites the record's first
    // 12 bytes, so the result carries the typed serial.
    const int index = serial.starts_with("ERROR") ? -1 : MatchTypeInSerial(m_TypeInList, record);
    TYPE_IN_RESULT result;
    std::memcpy(result.serial.data(), record.data(), result.serial.size());
    result.index = index;
    m_TypeInResults.push_back(result);
}

void CMachineData::SetTypeInSerial(std::size_t row, std::string_view text)
{
    if (row >= m_TypeInList.size())
        return;
    std::array<char, 16> serial{};
    // Text that does not fit keeps its first whole characters.
    WideToAnsi(text, serial);
    // All 16 bytes are written, so a shorter text clears the rest of the old serial.
    std::memcpy(m_TypeInList[row].data(), serial.data(), serial.size());
}

void CMachineData::StoreWave(std::span<const std::uint8_t> payload)
{
    // A payload too short for its header carries no note index either.
    if (payload.size() < kWaveHeaderSize)
        return;
    // The header holds the note index at byte 4, word16 at 16 and the flag at 20. Subtracting the
    // waveless count so far means a waveless note's slot is reused: with notes 0, 1, 2 and note 1
    // waveless, note 2 lands in slot 1.
    const std::int64_t slot = std::int64_t{ReadU32(payload.data() + 4)} - m_WavelessCount;
    // Indexes below the waveless count or beyond kWaveSlots are dropped.
    if (slot < 0 || slot >= static_cast<std::int64_t>(kWaveSlots))
        return;
    const auto s = static_cast<std::size_t>(slot);
    // Set even for a waveless note, unlike the current slot and slot count below.
    m_LastWaveSlot = static_cast<std::uint32_t>(s);
    const std::uint32_t flag = ReadU32(payload.data() + 20);
    const std::uint32_t word16 = ReadU32(payload.data() + 16);
    m_WaveFlags[s] = flag;
    if (flag == 0) {
        ++m_WavelessCount;
        return;
    }
    const auto data = payload.subspan(kWaveHeaderSize);
    // Data shorter than the tail the end offset leaves out cannot be decoded.
    if (data.size() > kMaxWaveData || data.size() < kWaveTailSize) {
        // Start and end 0 mark the slot empty for DecodeWaveCurves, yet the slot still counts
        // below.
        m_WaveIndex[s] = {0, word16, 0};
        m_WaveFlags[s] = 0;
    } else {
        const auto used = static_cast<std::uint32_t>(m_WaveData.size());
        // End is the offset where the tail begins, e.g. 1000 bytes used and 500 new gives end 1500
        // minus kWaveTailSize.
        m_WaveIndex[s] = {used, word16, static_cast<std::uint32_t>(used + data.size() - kWaveTailSize)};
        m_WaveData.insert(m_WaveData.end(), data.begin(), data.end());
    }
    m_CurrentWaveSlot = s;
    // The count is the last slot plus one, not the number of slots holding data.
    m_WaveSlotCount = s + 1;
}

bool CMachineData::GetWaveCurves(int kind, WaveCurveSet& out)
{
    // The current slot is decoded again on every call; a failure clears its flag, so this call and
    // later ones return false.
    if (!DecodeWaveCurves(m_CurrentWaveSlot, m_WaveSlotCount, m_WaveIndex, m_WaveData, m_Curves)
        && m_CurrentWaveSlot < kWaveSlots)
        m_WaveFlags[m_CurrentWaveSlot] = 0;
    // Kind 0 selects the code wheel curves, 1 the time curves and any other value the voltage
    // curves, returned as a copy.
    out = kind == 0 ? m_Curves.codeWheel : kind == 1 ? m_Curves.time : m_Curves.voltage;
    return m_CurrentWaveSlot < kWaveSlots && m_WaveFlags[m_CurrentWaveSlot] != 0;
}

void CMachineData::StoreCisImage(std::uint32_t index, std::uint32_t side, std::span<const std::uint8_t> pixels,
                                 std::uint32_t width, std::uint32_t height, std::uint32_t frameType, double scale)
{
    // A scale of 0 or not a number, or pixels short of the image, is dropped.
    if (!std::isfinite(scale) || scale <= 0 || pixels.size() < std::size_t{width} * height)
        return;
    // E.g. height 600 and scale 2 give 300 rows, made from all 600 source rows.
    const double rows = std::floor(height / scale);
    // Checks only the area against a slot; Store also rejects an image taller than kCisSlotHeight.
    if (rows < 1 || rows * width > static_cast<double>(kCisSlotWidth * kCisSlotHeight))
        return;
    const auto newHeight = static_cast<std::uint32_t>(rows);
    std::vector<std::uint8_t> resized(std::size_t{width} * newHeight);
    ResizeImageRows(width, newHeight, pixels, resized, scale);
    m_CisImages.Store({index, side, width, newHeight, frameType, nullptr, 0}, resized);
    // The header is resized whether or not Store accepted the image.
    SetBitmapSize(m_CisBitmap, width, newHeight, width * newHeight);
}

void CMachineData::StoreSerialImage(std::uint32_t index, std::span<const std::uint8_t> pixels,
                                    std::uint32_t rowBytes, std::uint32_t height)
{
    // Recorded even when the image is rejected below.
    m_LastSerialImageIndex = index;
    // Each column word of the machine carries at most 32 rows.
    if (height > kSerialSlotHeight)
        return;
    // The record's width holds the row bytes, and Store needs pixels of at least rowBytes * height
    // bytes.
    const std::uint32_t byteCount = rowBytes * height;
    m_SerialImages.Store({index, 0, rowBytes, height, 0, nullptr, byteCount}, pixels);
}

BitmapInfo CMachineData::GetCisImage(std::size_t index, IMAGE_RECORD& record)
{
    // With no stored record, record keeps whatever the caller passed, and the header is sized from
    // it.
    if (const auto stored = m_CisImages.Record(index))
        record = *stored;
    SetBitmapSize(m_CisBitmap, record.width, record.height, record.width * record.height);
    return m_CisBitmap;
}

BitmapInfo CMachineData::GetSerialImage(std::size_t index, IMAGE_RECORD& record)
{
    if (const auto stored = m_SerialImages.Record(index)) {
        record = *stored;
        SetBitmapSize(m_SerialBitmap, record.width, record.height, record.byteCount);
    } else {
        // A missing image gets a header with zero sizes, and record is left unchanged.
        SetBitmapSize(m_SerialBitmap, 0, 0, 0);
    }
    return m_SerialBitmap;
}

void CMachineData::AddFullImageIndex(std::uint32_t index)
{
    // Duplicates are refused only while the list has even length, e.g. [5] takes 5 again to become
    // [5, 5], after which 5 is ignored.
    const bool even = m_FullImageIndexes.size() % 2 == 0;
    if (even && std::find(m_FullImageIndexes.begin(), m_FullImageIndexes.end(), index) != m_FullImageIndexes.end())
        return;
    m_FullImageIndexes.push_back(index);
}

void CMachineData::SetDataRequest(const std::vector<int>& choices)
{
    m_DataRequest = DATA_REQUEST{};
    std::uint32_t count = 0;
    // At most as many choices as first-side slots are read, and slot k follows choice k: {1,3,2,4}
    // sets first[0]=0x0B05, first[1]=0x0B07, second[2]=0x0B06, second[3]=0x0B08 and count 4.
    for (std::size_t k = 0; k < choices.size() && k < m_DataRequest.firstSideTypes.size(); ++k) {
        switch (choices[k]) {
        case 1: m_DataRequest.firstSideTypes[k] = 0x0B05; break;
        case 2: m_DataRequest.secondSideTypes[k] = 0x0B06; break;
        case 3: m_DataRequest.firstSideTypes[k] = 0x0B07; break;
        case 4: m_DataRequest.secondSideTypes[k] = 0x0B08; break;
        // Any other value leaves both slots zero and is not counted.
        default: continue;
        }
        ++count;
    }
    m_DataRequest.count = count;
    m_DataRequest.tail = {1, 1, 1, 1};
}

void CMachineData::SetDeviceStatus(const DEVICE_STATUS& status)
{
    m_DeviceStatus = status;
    // A flag is 1 only when its word is exactly 1; this overwrites any 2 set by a learning reply.
    const auto isOne = [&status](int word) { return status.words[static_cast<std::size_t>(word)] == 1 ? 1 : 0; };
    m_Flags.cisCalibration = isOne(DEVICE_STATUS::kCisCalibration);
    m_Flags.lineCalibration = isOne(DEVICE_STATUS::kLineCalibration);
    m_Flags.adaptiveLearning = {isOne(DEVICE_STATUS::kAdaptiveLearning1), isOne(DEVICE_STATUS::kAdaptiveLearning2),
                                isOne(DEVICE_STATUS::kAdaptiveLearning3)};
    m_Flags.tapeLearning = isOne(DEVICE_STATUS::kTapeLearning);
}

void CMachineData::SetWorkEnd(std::span<const std::uint8_t> payload)
{
    // Ignored unless all three sections fit; bytes after them are ignored.
    if (payload.size() < kWorkEndSize)
        return;
    auto at = payload.begin();
    // Sections are read in order: wave index, result data, then state wheel.
    std::copy_n(at, kWaveIndexSize, m_MachineWaveIndex.begin());
    at += kWaveIndexSize;
    std::copy_n(at, kResultDataSize, m_ResultData.begin());
    at += kResultDataSize;
    std::copy_n(at, kStateWheelSize, m_StateWheel.begin());
}

namespace {

// Names are shorter than their 64-byte fields and rely on the buffer being zeroed for padding.
constexpr std::size_t kSectionNameSize = 64;
constexpr std::size_t kSectionCount = 10;

// at plus 4 must lie within bytes; nothing here checks it.
void PutU32At(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value)
{
    std::memcpy(bytes.data() + at, &value, sizeof value);
}

void PutName(std::vector<std::uint8_t>& bytes, std::size_t at, std::string_view name)
{
    std::copy(name.begin(), name.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
}

// The table's own entry, then ten addresses, ten lengths and ten names. The
// addresses were those of the sections in the writer's memory and mean
// nothing in a file: they are written as 0.
void PutSectionTable(std::vector<std::uint8_t>& bytes, std::uint32_t waveBytes)
{
    // The table's entry puts its own length at 4 and its name from 8, leaving addresses at 72 to
    // 111 as zeros.
    PutU32At(bytes, 4, kSectionTableSize);
    PutName(bytes, 8, "2012-3-1-12-53--NetIndex");
    // Only the first four sections are written by BuildMainControlData, in this order; the
    // reserved ones record a length but add no bytes.
    const std::array<std::pair<std::string_view, std::uint32_t>, kSectionCount> sections = {{
        {"2013-10-11-12-53--ResAdd", kWaveIndexSize},
        {"2012-3-1-12-53--ResData", kResultDataSize},
        {"2012-3-1-12-53--FifoNet", waveBytes},
        {"2013-5-29--StateWheel", kStateWheelSize},
        {"Reserved", kWaveIndexSize}, {"Reserved", kWaveIndexSize}, {"Reserved", kWaveIndexSize},
        {"Reserved", kWaveIndexSize}, {"Reserved", kWaveIndexSize}, {"Reserved", kWaveIndexSize},
    }};
    // Lengths start at 112 and names at 152, so the last name ends at 792, which kSectionTableSize
    // must cover.
    const std::size_t lengthsAt = 72 + 4 * kSectionCount;
    const std::size_t namesAt = lengthsAt + 4 * kSectionCount;
    for (std::size_t i = 0; i < kSectionCount; ++i) {
        PutU32At(bytes, lengthsAt + 4 * i, sections[i].second);
        PutName(bytes, namesAt + kSectionNameSize * i, sections[i].first);
    }
}

bool ReadReferenceImage(const std::filesystem::path& path, std::vector<std::uint8_t>& image)
{
    // 14-byte file header, 40-byte info header and 256 four-byte colours give 1078.
    constexpr std::size_t kPixelsAt = 1078;  // 8-bit BMP: headers and colour table
    std::error_code error;
    // The error_code overload gives false for a missing file instead of throwing.
    const auto size = std::filesystem::file_size(path, error);
    if (error || size < kPixelsAt + image.size())
        return false;
    std::ifstream file(path, std::ios::binary);
    file.seekg(kPixelsAt);
    const auto count = static_cast<std::streamsize>(image.size());
    // Reads exactly the buffer's size; the buffer's size sets the expected image size.
    return static_cast<bool>(file.read(reinterpret_cast<char*>(image.data()), count));
}

}  // namespace

std::vector<std::uint8_t> CMachineData::BuildMainControlData() const
{
    // Everything is zeroed first, so the index section's first 72 bytes and all empty slots stay
    // 0.
    std::vector<std::uint8_t> bytes(kMainControlFixedSize + m_WaveData.size(), 0);
    PutSectionTable(bytes, static_cast<std::uint32_t>(m_WaveData.size()));
    std::size_t at = kSectionTableSize;
    // The index section is rebuilt from m_WaveIndex; the wave index received at work end is not
    // used here.
    PutU32At(bytes, at + 72, static_cast<std::uint32_t>(m_WaveSlotCount));
    for (std::size_t i = 0; i < kWaveSlots; ++i) {
        const WAVE_INDEX_ENTRY& entry = m_WaveIndex[i];
        PutU32At(bytes, at + 76 + 12 * i, entry.start);
        PutU32At(bytes, at + 80 + 12 * i, entry.word16);
        PutU32At(bytes, at + 84 + 12 * i, entry.end);
    }
    at += kWaveIndexSize;
    // Result data and state wheel are those last given to SetWorkEnd.
    std::copy(m_ResultData.begin(), m_ResultData.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
    at += kResultDataSize;
    std::copy(m_WaveData.begin(), m_WaveData.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
    at += m_WaveData.size();
    std::copy(m_StateWheel.begin(), m_StateWheel.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
    return bytes;
}

void CMachineData::LoadReferenceImages(int kind, const std::string& baseFolder)
{
    struct Files {
        const char* folder;
        const char* y;
        const char* u;
    };
    static const std::array<Files, 3> kFiles = {{
        {"adjust/white", "Y标准白0.bmp", "U标准白0.bmp"},
        {"adjust", "best_white_Y.bmp", "best_white_U.bmp"},
        {"adjust/black", "Y标准黑.bmp", "U标准黑.bmp"},
    }};
    // Both buffers are zeroed first, so an unknown kind leaves zeros.
    std::fill(m_ReferenceY.begin(), m_ReferenceY.end(), std::uint8_t{0});
    std::fill(m_ReferenceU.begin(), m_ReferenceU.end(), std::uint8_t{0});
    if (kind < 1 || kind > 3)
        return;
    const Files& files = kFiles[static_cast<std::size_t>(kind - 1)];
    const std::filesystem::path folder = std::filesystem::path(baseFolder) / files.folder;
    // If the Y file fails, the U file is not read; if Y loaded and U failed, both are zeroed
    // again, so a half-loaded pair never remains.
    if (!ReadReferenceImage(folder / files.y, m_ReferenceY) || !ReadReferenceImage(folder / files.u, m_ReferenceU)) {
        std::fill(m_ReferenceY.begin(), m_ReferenceY.end(), std::uint8_t{0});
        std::fill(m_ReferenceU.begin(), m_ReferenceU.end(), std::uint8_t{0});
    }
}

}  // namespace ostrevan
