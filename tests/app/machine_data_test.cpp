/*
 * Checks CMachineData and its free helpers against hand-built input: wave frames decoded into
 * curves and slots, data-request layouts, image stores with placeholder records, CIS scaling,
 * type-in serial matching and cutting, device flags, the main control file layout, reference
 * images and the grey bitmap header. The fixture calls Init with a config path in an empty folder,
 * so every test starts from the defaults, with 200 note slots. WaveFrame, Note, SerialText,
 * TypedText and InfoWord build the raw input and read the results back. Each test feeds data
 * through the store and add calls, then inspects it through the getters.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "TestFiles.h"
#include "code_page.h"
#include "machine_data.h"

namespace ostrevan {
namespace {

using Bytes = std::vector<std::uint8_t>;

// One wave sample before packing; WaveFrame masks each field into its bit range, so out-of-range
// values are cut rather than rejected.
struct Sample {
    std::uint32_t wheel;
    std::uint32_t time;
    std::uint32_t kind;
    std::uint32_t channel;
    std::uint32_t adc;
};

// A wave frame: the 24-byte header, the sample pairs, then zero words up
// to the 8192 bytes the end offset leaves out.
Bytes WaveFrame(std::uint32_t note, std::uint32_t flag, const std::vector<Sample>& samples)
{
    // The header starts zeroed; byte 20 holds the flag, and a flag of 0 marks a note without a
    // wave, so StoreWave stores nothing for it.
    Bytes frame(kWaveHeaderSize, 0);
    std::memcpy(frame.data() + 4, &note, 4);
    const std::uint32_t word16 = 0xABCD;
    // Word 16 is copied into the slot's index entry, which is why tests expect 0xABCD there.
    std::memcpy(frame.data() + 16, &word16, 4);
    std::memcpy(frame.data() + 20, &flag, 4);
    for (const Sample& s : samples) {
        // Wheel fills bits 0-11 and time sits above it; wheel 1 and time 1 give 1 | 1 << 12, the
        // first word checked in the main control file.
        const std::uint32_t first = (s.wheel & 0xFFF) | (s.time << 12);
        // Kind takes bits 0-3, channel bits 4-10 and adc bits 11-22.
        const std::uint32_t second = (s.kind & 0xF) | ((s.channel & 0x7F) << 4) | ((s.adc & 0xFFF) << 11);
        // Grow first, then copy into the last eight bytes, so each pair follows the one before it.
        frame.resize(frame.size() + 8);
        std::memcpy(frame.data() + frame.size() - 8, &first, 4);
        std::memcpy(frame.data() + frame.size() - 4, &second, 4);
    }
    // The zero tail counts toward the next slot's start but not toward this slot's end offset.
    frame.resize(frame.size() + kWaveTailSize, 0);
    return frame;
}

// Each test gets a new CMachineData; config.ini is never written, so Init reads defaults.
class MachineDataTest : public ::testing::Test {
protected:
    // No configuration file: MaxRMB is 200.
    MachineDataTest() { data.Init(Names(), config.File("config.ini")); }

    // One name for each of the kWaveCurveCount curves, since Init takes a name per curve.
    static std::vector<std::string> Names() { return std::vector<std::string>(kWaveCurveCount, "curve"); }

    // Returns one curve's values for a kind; set.at throws if the curve number is out of range.
    std::vector<std::int32_t> Curve(int kind, std::size_t curve)
    {
        WaveCurveSet set;
        data.GetWaveCurves(kind, set);
        return set.at(curve).values;
    }

    testsupport::TempFolder config;
    CMachineData data;
};

NOTE_RESULT Note(const char* serial, std::uint32_t index)
{
    NOTE_RESULT note;
    // Only strlen bytes are copied, without the terminator, so a 16-character serial fills the
    // array.
    std::memcpy(note.serial.data(), serial, std::strlen(serial));
    note.index = index;
    note.denomination = 100;
    return note;
}

std::string SerialText(const std::array<char, 16>& serial)
{
    // Stops at the first zero byte or after 16 bytes, whichever comes first.
    return std::string(serial.data(), strnlen(serial.data(), serial.size()));
}

std::string TypedText(const TypeInRecord& record)
{
    // The serial text sits in the record's first 16 bytes.
    return std::string(reinterpret_cast<const char*>(record.data()),
                       strnlen(reinterpret_cast<const char*>(record.data()), 16));
}

// Reads a native-order word at a byte offset; offsets 4, 8 and 20 are the header's width, height
// and image size.
std::uint32_t InfoWord(const BitmapInfo& info, std::size_t at)
{
    std::uint32_t value;
    std::memcpy(&value, info.data() + at, 4);
    return value;
}

TEST_F(MachineDataTest, WaveSamplesDecodeToTheirCurves)
{
    // Channel 88 is curve 0, 40 curve 21; 99 has no curve; kind 5 is not a sample.
    data.StoreWave(WaveFrame(0, 1, {{4090, 1, 6, 88, 4095}, {4095, 2, 6, 88, 2048}, {3, 3, 6, 88, 0},
                                    {9, 4, 6, 88, 1}, {100, 5, 6, 40, 4094}, {200, 6, 6, 99, 7},
                                    {300, 7, 5, 88, 7}}));
    ASSERT_EQ(data.WaveSlotCount(), 1u);
    // Wheel values unwrap past 4095: 3 falls below 4095, so it becomes 4096 + 3 = 4099, and then 9
    // becomes 4105.
    EXPECT_EQ(Curve(0, 0), (std::vector<std::int32_t>{4090, 4095, 4099, 4105}));
    EXPECT_EQ(Curve(1, 0), (std::vector<std::int32_t>{1, 2, 3, 4}));
    // The expected values match adc × 5000 / 4095, truncated: 2048 gives 2500 and 4094 gives 4998.
    EXPECT_EQ(Curve(2, 0), (std::vector<std::int32_t>{5000, 2500, 0, 1}));
    EXPECT_EQ(Curve(2, 21), (std::vector<std::int32_t>{4998}));
    WaveCurveSet set;
    EXPECT_TRUE(data.GetWaveCurves(0, set));
    std::size_t values = 0;
    for (const WAVE_CURVE& curve : set)
        values += curve.values.size();
    // Four samples on channel 88 plus one on channel 40; the channel-99 sample and the kind-5
    // sample are dropped.
    EXPECT_EQ(values, 5u) << "unknown channels and other kinds are ignored";
}

TEST_F(MachineDataTest, EveryChannelCodeHasItsCurve)
{
    // The position in this list is the curve number, so 88 maps to curve 0 and 40 to curve 21.
    const std::vector<std::uint32_t> codes = {88, 16, 72, 64, 80, 32, 26, 25, 27, 24, 28,
                                              31, 58, 57, 56, 60, 62, 63, 61, 59, 48, 40};
    for (std::size_t i = 0; i < codes.size(); ++i)
        EXPECT_EQ(WaveChannelToCurve(codes[i]), static_cast<int>(i)) << codes[i];
    // Codes outside the table, including 0 and the 7-bit maximum 127, map to -1.
    for (std::uint32_t other : {0u, 17u, 89u, 127u})
        EXPECT_EQ(WaveChannelToCurve(other), -1) << other;
}

TEST_F(MachineDataTest, WaveFramesFillSlotsAndSkipNotesWithoutWaves)
{
    data.StoreWave(WaveFrame(0, 0, {}));  // note 0 has no wave
    data.StoreWave(WaveFrame(1, 1, {{1, 1, 6, 16, 10}}));
    // The slot is the note index minus one, so note 1 fills slot 0 and note 201 would be slot 200.
    EXPECT_EQ(data.CurrentWaveSlot(), 0u) << "note 1 goes to slot 0";
    EXPECT_EQ(Curve(0, 1), std::vector<std::int32_t>{1});
    const WAVE_INDEX_ENTRY entry = data.WaveIndexEntry(0);
    EXPECT_EQ(entry.start, 0u);
    EXPECT_EQ(entry.word16, 0xABCDu);
    // End is start plus the sample pairs only: one pair gives 8.
    EXPECT_EQ(entry.end, 8u);

    data.StoreWave(WaveFrame(2, 1, {{2, 2, 6, 16, 20}}));
    // Slot 1 starts after slot 0's 8 bytes and its tail.
    EXPECT_EQ(data.WaveIndexEntry(1).start, 8u + kWaveTailSize);
    EXPECT_EQ(data.WaveBytesUsed(), 2 * (8 + kWaveTailSize));

    // Ignored: a slot beyond 199, a payload shorter than its header.
    data.StoreWave(WaveFrame(201, 1, {{3, 3, 6, 16, 30}}));
    // Twenty bytes is shorter than the 24-byte header.
    data.StoreWave(Bytes(20, 0));
    EXPECT_EQ(data.WaveSlotCount(), 2u);
    // Neither rejected frame adds bytes or slots.
    EXPECT_EQ(data.WaveBytesUsed(), 2 * (8 + kWaveTailSize));
}

TEST_F(MachineDataTest, DataRequestsFollowTheChoices)
{
    struct Case {
        std::vector<int> choices;
        std::array<std::uint32_t, 4> y;
        std::array<std::uint32_t, 4> u;
        std::uint32_t count;
    };
    const std::vector<Case> cases = {
        {{1, 2, 0, 4}, {0x0B05, 0, 0, 0}, {0, 0x0B06, 0, 0x0B08}, 3},
        {{1, 3, 2, 4}, {0x0B05, 0x0B07, 0, 0}, {0, 0, 0x0B06, 0x0B08}, 4},
        {{}, {0, 0, 0, 0}, {0, 0, 0, 0}, 0},
        {{0, 0, 3}, {0, 0, 0x0B07, 0}, {0, 0, 0, 0}, 1},
    };
    // Checks the request made at construction, before any SetDataRequest call.
    EXPECT_EQ(data.DataRequest().count, 4u) << "built at construction from 1, 3, 2, 4";
    EXPECT_EQ(data.DataRequest().firstSideTypes[1], 0x0B07u);
    for (const Case& c : cases) {
        data.SetDataRequest(c.choices);
        const DATA_REQUEST& r = data.DataRequest();
        for (std::size_t k = 0; k < 4; ++k) {
            EXPECT_EQ(r.firstSideTypes[k], c.y[k]) << k;
            EXPECT_EQ(r.secondSideTypes[k], c.u[k]) << k;
        }
        EXPECT_EQ(r.count, c.count);
        // The tail words stay 1 whatever the choices are.
        EXPECT_EQ(r.tail, (std::array<std::uint32_t, 4>{1, 1, 1, 1}));
    }
    const DATA_REQUEST& typeIn = data.TypeInDataRequest();
    EXPECT_EQ(typeIn.count, 0u);
    // The type-in request has no count, and its tail alternates 0 and 1.
    EXPECT_EQ(typeIn.tail, (std::array<std::uint32_t, 4>{0, 1, 0, 1})) << "words at 140 and 148";
}

TEST_F(MachineDataTest, ImageStoreAddsPlaceholdersAndRefusesWhatDoesNotFit)
{
    CImageStore store;
    // 10001 slots is refused, and Store fails before any Prepare succeeds.
    EXPECT_FALSE(store.Prepare(10001, 4, 2));
    // Fields run index, side, width, height, frameType, pixels, byteCount; the store takes its
    // pixels from the byte vector.
    EXPECT_FALSE(store.Store({0, 0, 4, 2, 7, nullptr, 0}, Bytes(8, 1)));
    ASSERT_TRUE(store.Prepare(10, 4, 2));
    // Storing index 5 first creates empty records 0 to 4 ahead of it, so there are six records.
    ASSERT_TRUE(store.Store({5, 1, 4, 2, 7, nullptr, 0}, Bytes(8, 5)));
    ASSERT_EQ(store.RecordCount(), 6u);
    for (std::uint32_t i = 0; i < 5; ++i) {
        const auto placeholder = store.Record(i);
        EXPECT_EQ(placeholder->index, i);
        EXPECT_EQ(placeholder->pixels, nullptr);
        EXPECT_EQ(placeholder->side, 1u);
    }
    // A placeholder's image, and a note's second side, take over the record
    // of the slot they fill.
    ASSERT_TRUE(store.Store({3, 0, 4, 2, 9, nullptr, 0}, Bytes(8, 3)));
    EXPECT_EQ(store.RecordCount(), 6u);
    ASSERT_NE(store.Record(3)->pixels, nullptr);
    EXPECT_EQ(store.Record(3)->pixels[7], 3);
    EXPECT_EQ(store.Record(3)->side, 0u);
    EXPECT_EQ(store.Record(3)->frameType, 9u);
    // A smaller image may replace a record; width, side and frame type all follow the new image.
    ASSERT_TRUE(store.Store({3, 1, 2, 2, 10, nullptr, 0}, Bytes(4, 4)));
    EXPECT_EQ(store.Record(3)->side, 1u);
    EXPECT_EQ(store.Record(3)->width, 2u);
    EXPECT_EQ(store.Record(3)->frameType, 10u);
    EXPECT_EQ(store.Record(3)->pixels[3], 4);
    EXPECT_EQ(store.Record(5)->pixels[7], 5);

    EXPECT_FALSE(store.Store({10, 0, 4, 2, 7, nullptr, 0}, Bytes(8, 1))) << "index equal to the slot count";
    // Height 3 exceeds the slot's height of 2.
    EXPECT_FALSE(store.Store({6, 0, 4, 3, 7, nullptr, 0}, Bytes(12, 1))) << "larger than its slot";
    EXPECT_FALSE(store.Store({6, 0, 4, 2, 7, nullptr, 0}, Bytes(7, 1))) << "short pixels";
    // Six bytes fit the slot's eight, but three rows exceed its two, so area alone does not
    // decide.
    EXPECT_FALSE(store.Store({6, 0, 2, 3, 7, nullptr, 0}, Bytes(6, 1))) << "taller than its slot";
    EXPECT_EQ(store.RecordCount(), 6u);
}

TEST_F(MachineDataTest, CisImagesAreResizedByTheirScale)
{
    // Scale 2 halves the rows: each output row is the mean of two input
    // rows (chosen even-summed so the mean is exact).
    const std::uint32_t width = 720;
    const std::uint32_t height = 720;
    const Bytes random = testsupport::RandomBytes(width * height, 5);
    Bytes pixels(random.size());
    for (std::size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<std::uint8_t>(random[i] & 0xFE);
    data.StoreCisImage(4, 1, pixels, width, height, 0x0B05, 2.0);
    const auto record = data.CisImages().Record(4);
    ASSERT_TRUE(record && record->pixels);
    // Scale 2 turns 720 rows into 360.
    EXPECT_EQ(record->height, 360u);
    EXPECT_EQ(record->frameType, 0x0B05u);
    std::size_t wrong = 0;
    for (std::size_t y = 0; y < 360; ++y) {
        for (std::size_t x = 0; x < width; ++x) {
            const int expected = (pixels[2 * y * width + x] + pixels[(2 * y + 1) * width + x]) / 2;
            wrong += record->pixels[y * width + x] != expected ? 1 : 0;
        }
    }
    EXPECT_EQ(wrong, 0u);

    // Dropped: scale 0, not a number, pixels short of the image, an image
    // taller than its slot after scaling.
    const std::vector<std::pair<double, std::uint32_t>> dropped = {
        {0.0, 720}, {std::numeric_limits<double>::quiet_NaN(), 720}, {1.0, 721}, {1.0, 400}};
    for (std::size_t i = 0; i < dropped.size(); ++i) {
        const auto [scale, rows] = dropped[i];
        // Indexes 10 to 13 would each add records past index 4, so a count that stays at 5 shows
        // all four were dropped.
        data.StoreCisImage(static_cast<std::uint32_t>(10 + i), 0, pixels, width, rows, 1, scale);
        EXPECT_EQ(data.CisImages().RecordCount(), 5u) << i;
    }
}

TEST_F(MachineDataTest, FullImageIndexesRecordEachPairOnce)
{
    for (std::uint32_t index : {7u, 7u, 7u, 8u, 8u, 7u})
        data.AddFullImageIndex(index);
    // An index is kept at most twice, so the third 7, and the 7 after the two 8s, are dropped.
    EXPECT_EQ(data.FullImageIndexes(), (std::vector<std::uint32_t>{7, 7, 8, 8}));
}

TEST_F(MachineDataTest, TypedSerialsMatchOnTheMiddleAndTwoOfTheFirstFour)
{
    auto entry = [](const char* text) {
        std::array<std::uint8_t, kTypeInRecordSize> e{};
        std::memcpy(e.data(), text, std::strlen(text));
        return e;
    };
    const std::vector<std::array<std::uint8_t, kTypeInRecordSize>> typed = {entry("AB12345678CD"),
                                                                            entry("WXYZ345678QQ")};
    struct Case {
        const char* record;
        int index;
        const char* corrected;
    };
    const std::vector<Case> cases = {
        {"AB??345678??", 0, "AB12345678CD"},   // two of the first four agree
        {"A???345678??", -1, "A???345678??"},  // only one
        {"AB12345679CD", -1, "AB12345679CD"},  // the middle differs
        {"WX??345678??", 1, "WXYZ345678QQ"},
    };
    for (const Case& c : cases) {
        auto record = entry(c.record);
        EXPECT_EQ(MatchTypeInSerial(typed, record), c.index) << c.record;
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(record.data()), 12), c.corrected);
    }
}

TEST_F(MachineDataTest, DeviceStatusSetsTheResultFlags)
{
    DEVICE_STATUS status;
    // Only a status word equal to 1 sets its flag; 2 leaves lineCalibration at 0.
    status.words[DEVICE_STATUS::kCisCalibration] = 1;
    status.words[DEVICE_STATUS::kLineCalibration] = 2;
    // The second adaptive-learning word sets element 1 of the three-element flag array.
    status.words[DEVICE_STATUS::kAdaptiveLearning2] = 1;
    status.words[DEVICE_STATUS::kTapeLearning] = 1;
    data.SetDeviceStatus(status);
    const auto& flags = data.Flags();
    EXPECT_EQ(flags.cisCalibration, 1);
    EXPECT_EQ(flags.lineCalibration, 0) << "only 1 counts";
    EXPECT_EQ(flags.adaptiveLearning, (std::array<std::int32_t, 3>{0, 1, 0}));
    EXPECT_EQ(flags.tapeLearning, 1);
}

TEST_F(MachineDataTest, MainControlDataLaysOutEverySection)
{
    Bytes workEnd = testsupport::RandomBytes(kWorkEndSize, 9);
    data.StoreWave(WaveFrame(0, 1, {{1, 1, 6, 16, 10}}));
    data.StoreWave(WaveFrame(1, 1, {{2, 2, 6, 16, 20}, {3, 3, 6, 16, 30}}));
    data.SetWorkEnd(workEnd);
    // A buffer one byte short of kWorkEndSize is ignored, so the random bytes stay in place.
    data.SetWorkEnd(Bytes(kWorkEndSize - 1, 0xEE));  // short: ignored
    const Bytes file = data.BuildMainControlData();
    const std::size_t waveBytes = data.WaveBytesUsed();
    // 792 header + 2480 + 28800 + 18472 = 50544 plus the wave bytes; the six reserved entries list
    // a size but add no bytes.
    ASSERT_EQ(file.size(), waveBytes + 50544);

    auto u32 = [&file](std::size_t at) {
        std::uint32_t value;
        std::memcpy(&value, file.data() + at, 4);
        return value;
    };
    auto text = [&file](std::size_t at) { return std::string(reinterpret_cast<const char*>(file.data() + at)); };
    // Word 4 is the header size, 792, where the first section begins.
    EXPECT_EQ(u32(4), 792u);
    EXPECT_EQ(text(8), "2012-3-1-12-53--NetIndex");
    const std::vector<std::pair<std::string, std::uint32_t>> sections = {
        {"2013-10-11-12-53--ResAdd", 2480}, {"2012-3-1-12-53--ResData", 28800},
        {"2012-3-1-12-53--FifoNet", static_cast<std::uint32_t>(waveBytes)}, {"2013-5-29--StateWheel", 18472},
        {"Reserved", 2480}, {"Reserved", 2480}, {"Reserved", 2480}, {"Reserved", 2480}, {"Reserved", 2480},
        {"Reserved", 2480}};
    // Sizes are read from 112 and names from 152 in 64-byte fields; ten names end at 152 + 640 =
    // 792.
    for (std::size_t i = 0; i < sections.size(); ++i) {
        EXPECT_EQ(u32(112 + 4 * i), sections[i].second) << i;
        EXPECT_EQ(text(152 + 64 * i), sections[i].first) << i;
    }
    // The station's wave index: slot count, then {start, word 16, end}.
    EXPECT_EQ(u32(792 + 72), 2u);
    EXPECT_EQ(u32(792 + 76 + 12), 8u + kWaveTailSize);
    EXPECT_EQ(u32(792 + 80 + 12), 0xABCDu);
    // Slot 1 holds two pairs, so its end is its start plus 16.
    EXPECT_EQ(u32(792 + 84 + 12), 8u + kWaveTailSize + 16);
    const std::size_t resultAt = 792 + 2480;
    // The result section holds work-end bytes 2480 through 31279.
    EXPECT_TRUE(std::equal(workEnd.begin() + 2480, workEnd.begin() + 2480 + 28800, file.begin() + resultAt));
    const std::size_t waveAt = resultAt + 28800;
    std::uint32_t firstWord;
    std::memcpy(&firstWord, file.data() + waveAt, 4);
    EXPECT_EQ(firstWord, 1u | (1u << 12));
    // The state-wheel section is the last 18472 work-end bytes, and it closes the file.
    EXPECT_TRUE(std::equal(workEnd.end() - 18472, workEnd.end(), file.end() - 18472));
}

TEST_F(MachineDataTest, ReferenceImagesComeWholeOrNotAtAll)
{
    testsupport::TempFolder base;
    const std::size_t pixels = kReferenceWidth * kReferenceHeight;
    auto bmp = [pixels](std::uint8_t fill, std::size_t cut) {
        // A 1078-byte header filled with 0x42, then the pixels; cut removes that many bytes from
        // the end.
        Bytes file(1078, 0x42);
        file.resize(1078 + pixels - cut, fill);
        return file;
    };
    std::filesystem::create_directories(base.Path() / "adjust/white");
    std::filesystem::create_directories(base.Path() / "adjust");
    testsupport::WriteFile(base.Path() / "adjust/white/Y标准白0.bmp", bmp(0xC8, 0));
    testsupport::WriteFile(base.Path() / "adjust/white/U标准白0.bmp", bmp(0xB4, 0));
    testsupport::WriteFile(base.Path() / "adjust/best_white_Y.bmp", bmp(0x11, 0));
    // With the U file one byte short, kind 2 loads neither image, and both read back as zeros.
    testsupport::WriteFile(base.Path() / "adjust/best_white_U.bmp", bmp(0x22, 1));  // one byte short

    struct Case {
        int kind;
        std::uint8_t y;
        std::uint8_t u;
    };
    // Kind 3's folder does not exist.
    for (const Case& c : std::vector<Case>{{1, 0xC8, 0xB4}, {2, 0, 0}, {1, 0xC8, 0xB4}, {3, 0, 0}, {0, 0, 0}}) {
        data.LoadReferenceImages(c.kind, base.Path().string());
        EXPECT_EQ(data.ReferenceImage(0), Bytes(pixels, c.y)) << c.kind;
        EXPECT_EQ(data.ReferenceImage(1), Bytes(pixels, c.u)) << c.kind;
    }
}

}  // namespace
}  // namespace ostrevan

namespace ostrevan {
namespace {

TEST_F(MachineDataTest, ImageStoresHoldMaxRmbNotes)
{
    struct Case {
        const char* config;
        std::uint32_t slots;
    };
    const std::vector<Case> cases = {
        {"", 200},
        {"[MaxRMBOption]\nMaxRMB=5\n", 5},
        {"[MaxRMBOption]\nMaxRMB=7\n", 7},
        {"[MaxRMBOption]\nMaxRMB=10001\n", 0},  // refused: the stores stay empty
        {"[MaxRMBOption]\nMaxRMB=-3\n", 0},
    };
    // Images sized to fit a slot, so only the index decides whether they are kept.
    const Bytes cis(720 * 360, 0x40);
    const Bytes serial(160 * 32, 0xFF);
    for (const Case& c : cases) {
        testsupport::TempFolder folder;
        testsupport::WriteFile(folder.Path() / "config.ini", std::string_view(c.config));
        CMachineData store;
        store.Init(Names(), folder.File("config.ini"));
        // Index slots - 1 is valid and creates records up to it; index slots is refused. With no
        // slots, index 0 is refused twice.
        for (std::uint32_t index : {c.slots == 0 ? 0 : c.slots - 1, c.slots}) {
            store.StoreCisImage(index, 0, cis, 720, 360, 0x0B05, 1.0);
            store.StoreSerialImage(index, serial, 160, 32);
        }
        EXPECT_EQ(store.CisImages().RecordCount(), c.slots) << c.config;
        EXPECT_EQ(store.SerialImages().RecordCount(), c.slots) << c.config;
    }
}

TEST_F(MachineDataTest, NotesKeepArrivalOrderAndFeedTheTypeInList)
{
    data.AddNote(Note("AB12345678CD", 0), false);
    // Notes with false are not added to the type-in list.
    data.AddNote(Note("ERROR", 1), false);
    EXPECT_EQ(data.LastNoteIndex(), 1u);
    ASSERT_EQ(data.Notes().size(), 2u);
    EXPECT_EQ(SerialText(data.Notes()[1].serial), "ERROR");
    EXPECT_TRUE(data.TypeInList().empty());
    data.AddTypeInResult(Note("AB12345678CD", 0));
    // With an empty type-in list, a result is neither matched nor stored.
    EXPECT_TRUE(data.TypeInResults().empty()) << "nothing to match against yet";

    data.AddNote(Note("WXYZ345678QQ", 2), true);
    // Adding a note with true fills the list from every note in the batch, including the two added
    // earlier.
    ASSERT_EQ(data.TypeInList().size(), 3u);
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(std::memcmp(data.TypeInList()[i].data(), &data.Notes()[i], sizeof(NOTE_RESULT)), 0) << i;

    data.ResetBatch();
    EXPECT_TRUE(data.Notes().empty());
    EXPECT_EQ(data.LastNoteIndex(), 0u);
    // ResetBatch clears the notes and the last index but keeps the type-in list.
    EXPECT_EQ(data.TypeInList().size(), 3u) << "what was typed outlives the batch";
}

TEST_F(MachineDataTest, TypeInResultsCorrectMatchedSerials)
{
    for (std::uint32_t i = 0; i < 3; ++i)
        data.AddNote(Note("", i), true);
    data.SetTypeInSerial(0, "AB12345678CD");
    data.SetTypeInSerial(1, "ERROR1234567");
    data.SetTypeInSerial(2, "WXYZ345678QQ");
    // Index 3 is past the three entries and changes nothing.
    data.SetTypeInSerial(3, "NOROW");  // no such entry

    struct Case {
        const char* read;
        std::int32_t index;
        const char* stored;
    };
    const std::vector<Case> cases = {
        {"AB??345678??", 0, "AB12345678CD"},
        {"ERROR1234567", -1, "ERROR1234567"},  // unread even when it would match
        {"WX??345678??", 2, "WXYZ345678QQ"},
        {"A???345678??", -1, "A???345678??"},
    };
    for (const Case& c : cases)
        data.AddTypeInResult(Note(c.read, 0));
    // Each result is added in arrival order, matched or not.
    ASSERT_EQ(data.TypeInResults().size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(data.TypeInResults()[i].index, cases[i].index) << cases[i].read;
        EXPECT_EQ(SerialText(data.TypeInResults()[i].serial), cases[i].stored) << cases[i].read;
    }
    EXPECT_EQ(data.TypeInList().size(), 3u);

    data.ClearTypeInResults();
    EXPECT_TRUE(data.TypeInResults().empty());
}

TEST_F(MachineDataTest, TypedSerialsAreCutToFifteenBytesOfWholeCharacters)
{
    data.AddNote(Note("OLD-SERIAL-TEXT", 0), true);
    struct Case {
        std::string typed;
        std::string stored;  // GBK
    };
    const std::vector<Case> cases = {
        {"ABCDEFGHIJKLMNOPQRS", "ABCDEFGHIJKLMNO"},
        {"X1", "X1"},  // the old text's tail goes
        // Three two-byte characters and ten letters make 16 bytes: the last
        // letter goes.
        {"冠字号ABCDEFGHIJ", *WideToAnsi("冠字号ABCDEFGHI")},
        // A double-byte character never splits at the cut.
        {"ABCDEFGHIJKLMN号", "ABCDEFGHIJKLMN"},
    };
    for (const Case& c : cases) {
        data.SetTypeInSerial(0, c.typed);
        EXPECT_EQ(TypedText(data.TypeInList()[0]), c.stored) << c.typed;
        EXPECT_EQ(data.TypeInList()[0][15], 0) << c.typed;
    }
    const auto tail = data.TypeInList()[0];
    // Bytes after the serial field are left as they were.
    EXPECT_EQ(tail[32], 0) << "only the serial text changes";
}

TEST_F(MachineDataTest, SerialImagesTallerOrLargerThanTheirSlotAreDropped)
{
    struct Case {
        std::uint32_t index;
        std::uint32_t rowBytes;
        std::uint32_t height;
        std::size_t pixels;
        bool stored;
    };
    const std::vector<Case> cases = {
        {0, 160, 32, 160 * 32, true},
        {1, 24, 33, 24 * 33, false},  // more rows than a column word holds
        {2, 168, 32, 168 * 32, false},  // larger than the slot
        {3, 160, 31, 160 * 30, false},  // pixels short of the image
        {4, 48, 10, 48 * 10, true},
    };
    for (const Case& c : cases) {
        const Bytes pixels(c.pixels, static_cast<std::uint8_t>(0x10 + c.index));
        data.StoreSerialImage(c.index, pixels, c.rowBytes, c.height);
        // The last index follows every call, including dropped images.
        EXPECT_EQ(data.LastSerialImageIndex(), c.index);
    }
    for (const Case& c : cases) {
        IMAGE_RECORD record;
        // The info's width word carries the row bytes, and its size word carries rowBytes ×
        // height.
        const BitmapInfo info = data.GetSerialImage(c.index, record);
        if (!c.stored) {
            EXPECT_EQ(record.pixels, nullptr) << c.index;
            continue;
        }
        EXPECT_EQ(record.byteCount, c.rowBytes * c.height);
        EXPECT_EQ(InfoWord(info, 4), c.rowBytes);
        EXPECT_EQ(InfoWord(info, 8), c.height);
        EXPECT_EQ(InfoWord(info, 20), c.rowBytes * c.height);
        ASSERT_NE(record.pixels, nullptr);
        EXPECT_EQ(record.pixels[c.pixels - 1], 0x10 + c.index);
    }
    IMAGE_RECORD record;
    // Index 5 was never stored, so the size words come back as zero.
    const BitmapInfo outside = data.GetSerialImage(5, record);
    EXPECT_EQ(InfoWord(outside, 4), 0u);
    EXPECT_EQ(InfoWord(outside, 8), 0u);
    EXPECT_EQ(InfoWord(outside, 20), 0u);

    data.ResetBatch();
    EXPECT_EQ(data.SerialImages().RecordCount(), 0u);
    EXPECT_EQ(data.LastSerialImageIndex(), 0u);
}

TEST_F(MachineDataTest, CisImageInformationFollowsTheRecordHandedOut)
{
    const Bytes pixels(100 * 40, 0x77);
    data.StoreCisImage(2, 1, pixels, 100, 40, 0x0B06, 2.0);
    IMAGE_RECORD record;
    BitmapInfo info = data.GetCisImage(2, record);
    EXPECT_EQ(record.side, 1u);
    EXPECT_EQ(record.frameType, 0x0B06u);
    EXPECT_EQ(InfoWord(info, 4), 100u);
    // Forty rows at scale 2 give 20, so the size is 100 × 20 = 2000.
    EXPECT_EQ(InfoWord(info, 8), 20u);
    EXPECT_EQ(InfoWord(info, 20), 2000u);

    // An index without an image leaves the record and the size as they were.
    info = data.GetCisImage(9, record);
    EXPECT_EQ(record.index, 2u);
    EXPECT_EQ(InfoWord(info, 8), 20u);
}

TEST(BitmapInfoTest, GreyEightBitLayout)
{
    BitmapInfo info = MakeGreyBitmapInfo();
    // Sets width 720, height 360 and an image size of 720 × 360.
    SetBitmapSize(info, 720, 360, 720 * 360);
    // The same block as Python's struct module lays out a BITMAPINFOHEADER
    // and its colour table.
    const std::string script =
        "import struct,sys\n"
        "h=struct.pack('<IiiHHIIiiII',40,720,360,1,8,0,720*360,0,0,0,0)\n"
        "t=b''.join(bytes([i,i,i,0]) for i in range(256))\n"
        "sys.stdout.write((h+t).hex())\n";
    const auto run = testsupport::Shell("python3 -c \"" + script + "\"");
    ASSERT_EQ(run.status, 0) << run.output;
    std::string ours;
    // Lower-case hex, two digits per byte, to match the output of Python's bytes.hex.
    for (std::uint8_t byte : info) {
        const char* hex = "0123456789abcdef";
        ours += hex[byte >> 4];
        ours += hex[byte & 0xF];
    }
    EXPECT_EQ(ours, run.output);
}

TEST_F(MachineDataTest, CurvesAreNamedByTheConfiguredWaveTypesInOrder)
{
    std::string ini = "[WaveDataType]\n";
    for (int i = 0; i < 22; ++i) {
        // An empty name still holds its place.
        const std::string name = i == 5 ? "" : "通道" + std::to_string(i);
        ini += "Type" + std::string(i < 10 ? "0" : "") + std::to_string(i) + "=" + name + "\n";
    }
    testsupport::WriteFile(config.Path() / "config.ini", std::string_view(ini));
    std::vector<std::string> names;
    ASSERT_TRUE(ReadWaveDataTypes(names, config.File("config.ini")));

    data.SetTimeText("2026年01月02日 03:04:05");
    data.SetSchemeName("方案A");
    // Init clears the time text and sets the scheme name to its unconfigured default, whatever was
    // set before.
    data.Init(names, config.File("config.ini"));
    EXPECT_EQ(data.TimeText(), "");
    EXPECT_EQ(data.SchemeName(), "不配置");
    for (int kind : {0, 1, 2}) {
        WaveCurveSet set;
        data.GetWaveCurves(kind, set);
        ASSERT_EQ(set.size(), kWaveCurveCount);
        for (std::size_t i = 0; i < set.size(); ++i)
            EXPECT_EQ(set[i].name, i == 5 ? "" : "通道" + std::to_string(i)) << kind << " " << i;
    }
}

}  // namespace
}  // namespace ostrevan
