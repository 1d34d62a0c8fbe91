// The frame's handling of running batches, serial-number images, type-in
// batches and learning time-outs against the simulated machine, without a
// window: the test thread plays the window's thread.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>

#include "TestFiles.h"
#include "cis_image_file.h"
#include "data_frames.h"
#include "note_batches.h"
#include "private_profile.h"
#include "station_frame.h"

namespace ostrevan {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Drives the frame through note batches from the simulated machine, with the test thread pumping
// the host's queue in place of a window. Each test writes its run options, starts the frame
// through Start, pushes raw frames into the simulator's data channel and pumps until the frame's
// store reaches the expected state. Start returns only after both lamps are lit and the scheme
// check has returned 1. The host records page calls, timers and messages for the tests to read
// back. A timer missing from the host's timer map means the frame killed it.
class FrameNotes : public StationFrame {
protected:
    // Both options are written to the profile before the base Start, so the frame started there
    // sees them; 1 turns wave or CIS-image saving on and 0 turns it off.
    FrameCore& Start(int saveWave = 0, int saveCisImg = 0)
    {
        const std::string config = m_Base.ConfigFile();
        WriteProfileString(config, "RunCashOption", "SaveWave", std::to_string(saveWave));
        WriteProfileString(config, "RunCashOption", "SaveCISImg", std::to_string(saveCisImg));
        FrameCore& frame = StationFrame::Start();
        // Lamps on and the link-up steps (device status, scheme) done.
        EXPECT_TRUE(PumpUntil([&] {
            return m_Host.status.commandLamp && m_Host.status.dataLamp && frame.Data().SchemeResult() == 1;
        }));
        return frame;
    }

    // Forwards to the base pump with a 20-second default, so a condition that never holds fails
    // the test instead of hanging it.
    bool PumpUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit = 20s)
    {
        return StationFrame::PumpUntil(condition, limit);
    }

    long PageCalls(const std::string& call) const
    {
        // Counts exact string matches only, so "reset 2" is not counted under "reset 20".
        return std::count(m_Host.pageCalls.begin(), m_Host.pageCalls.end(), call);
    }
};

TEST_F(FrameNotes, RunningBatchFillsTheStoreAndSavesItsFiles)
{
    FrameCore& frame = Start(1, 1);
    m_Host.currentTab = tab::kRunCash;
    machinesim::RunningBatchOptions options;
    options.notes = 5;
    ASSERT_TRUE(m_Machine.Data().Push(machinesim::RunningBatch(options)));
    // The batch is over only once all five notes are stored and the work end has cleared the
    // running flag.
    ASSERT_TRUE(PumpUntil([&] { return frame.Data().Notes().size() == 5 && !frame.Flags().batchRunning; }));
    CMachineData& data = frame.Data();

    // The first note's waveform (index 0) opened the batch with the refresh timer.
    EXPECT_EQ(PageCalls("reset 2"), 1);
    EXPECT_EQ(m_Host.timers.count(timer::kRunCashRefresh), 0u);  // killed by the work end
    EXPECT_EQ(data.WaveSlotCount(), 5u);
    EXPECT_EQ(data.LastNoteIndex(), 4u);
    // Each note index appears twice, in note order, so five notes give ten entries ending with
    // note 4.
    EXPECT_EQ(data.FullImageIndexes(), (std::vector<std::uint32_t>{0, 0, 1, 1, 2, 2, 3, 3, 4, 4}));
    EXPECT_EQ(data.LastFullImageIndex(), 4u);
    IMAGE_RECORD cis{};
    data.GetCisImage(2, cis);
    EXPECT_EQ(cis.width, machinesim::kCisImageWidth);
    EXPECT_EQ(cis.height, 360u);  // sent at scale 2
    // Every note's serial-number image came through as the machine sends it.
    EXPECT_EQ(data.SerialImages().RecordCount(), 5u);

    // The curves as the machine encoded them.
    data.SetCurrentWaveSlot(3);
    WaveCurveSet voltage, wheel;
    // With slot 3 selected, curve set 2 holds 22 voltage curves: curve 0 is flat at 2500, curve 1
    // runs from 0 to 5000, and curve 21 has the shorter sample count.
    ASSERT_TRUE(data.GetWaveCurves(2, voltage));
    ASSERT_EQ(voltage.size(), 22u);
    EXPECT_EQ(voltage[0].values, std::vector<std::int32_t>(machinesim::kWaveSamples, 2500));
    EXPECT_EQ(voltage[1].values.front(), 0);
    EXPECT_EQ(voltage[1].values.back(), 5000);
    EXPECT_EQ(voltage[21].values.size(), machinesim::kShortWaveSamples);
    ASSERT_TRUE(data.GetWaveCurves(0, wheel));
    EXPECT_EQ(std::vector<std::int32_t>(wheel[2].values.begin(), wheel[2].values.begin() + 4),
              (std::vector<std::int32_t>{4090, 4095, 4099, 4105}));

    // Both sides of every note went to the batch folder, and so did the
    // batch's data file: every wave and the 50544 bytes around them.
    const fs::path batch = data.BatchPath();
    for (int note = 0; note < 5; ++note)
        EXPECT_EQ(ReadCisImagePair(batch.string(), note, DefaultImageFileKey).error, "") << note;
    const CisImagePair pair = ReadCisImagePair(batch.string(), 2, DefaultImageFileKey);
    // One saved pixel of the pair read for index 2 is checked against the simulator's own pixel
    // generator at scale 2.
    EXPECT_EQ(pair.y[0], machinesim::FullImagePixel(0, 0, 359, 2));
    // The data file must hold the used wave bytes plus 50544, and its content must equal what
    // BuildMainControlData returns, so the file and the in-memory build agree byte for byte.
    EXPECT_EQ(fs::file_size(batch / "MainControlData.dat"), data.WaveBytesUsed() + 50544);
    EXPECT_EQ(testsupport::ReadFile(batch / "MainControlData.dat"), data.BuildMainControlData());
}

TEST_F(FrameNotes, WithoutSaveWaveNoDataFileIsWritten)
{
    // Both save options off and no full images: the batch folder is still created, but nothing
    // goes into it.
    FrameCore& frame = Start(0, 0);
    machinesim::RunningBatchOptions options;
    options.notes = 2;
    options.fullImages = false;
    ASSERT_TRUE(m_Machine.Data().Push(machinesim::RunningBatch(options)));
    ASSERT_TRUE(PumpUntil([&] { return frame.Data().Notes().size() == 2 && !frame.Flags().batchRunning; }));
    EXPECT_TRUE(fs::is_directory(frame.Data().BatchPath()));
    EXPECT_TRUE(fs::is_empty(frame.Data().BatchPath()));
}

// Column words: bit y of word x is row y of column x.
machinesim::Bytes SerialImageFrame(std::uint32_t index, std::uint32_t width, std::uint32_t height,
                                   const std::vector<std::uint32_t>& words)
{
    // The record is 10 zero bytes followed by the column words in host byte order, so 8 words give
    // a 42-byte record, wrapped at scale 1.0 in an image payload.
    machinesim::Bytes record(10 + 4 * words.size(), 0);
    std::memcpy(record.data() + 10, words.data(), 4 * words.size());
    return machinesim::DataFrame(0x0B04, machinesim::ImagePayload(index, width, height, 1.0f, record));
}

TEST_F(FrameNotes, SerialNumberImagesAreSpreadToOneBytePerPixel)
{
    FrameCore& frame = Start();
    // 6 columns wide (8 with the rounding), 3 rows.
    std::vector<std::uint32_t> words(8, 0);
    // Trace: word 0 (001) sets row 0 of column 0, word 1 (010) row 1 of column 1, word 5 (111) all
    // rows of column 5, word 7 (100) row 2 of column 7; each set bit becomes 0xFF in a row-major 8
    // by 3 image.
    words[0] = 0b001;
    words[1] = 0b010;
    words[5] = 0b111;
    words[7] = 0b100;  // beyond the width, still a column of the row
    ASSERT_TRUE(m_Machine.Data().Push(SerialImageFrame(0, 6, 3, words)));
    ASSERT_TRUE(m_Machine.Data().Push(SerialImageFrame(201, 6, 3, words)));  // beyond the images kept
    ASSERT_TRUE(PumpUntil([&] { return frame.Data().SerialImages().RecordCount() == 1; }));
    EXPECT_TRUE(frame.Flags().batchRunning);  // image 0 opened the batch
    IMAGE_RECORD record{};
    // The width comes back as the rounded 8, so 8 by 3 gives 24 pixel bytes, and the returned
    // header's 32-bit field at byte 20 repeats that size.
    const BitmapInfo info = frame.Data().GetSerialImage(0, record);
    ASSERT_EQ(record.width, 8u);
    ASSERT_EQ(record.height, 3u);
    EXPECT_EQ(record.byteCount, 24u);
    const std::vector<std::uint8_t> rows(record.pixels, record.pixels + 24);
    const std::vector<std::uint8_t> expected{
        0xFF, 0x00, 0, 0, 0, 0xFF, 0, 0x00,  //
        0x00, 0xFF, 0, 0, 0, 0xFF, 0, 0x00,  //
        0x00, 0x00, 0, 0, 0, 0xFF, 0, 0xFF,
    };
    EXPECT_EQ(rows, expected);
    std::uint32_t size = 0;
    std::memcpy(&size, info.data() + 20, sizeof size);
    EXPECT_EQ(size, 24u);
}

TEST_F(FrameNotes, TypeInBatchesListTypedSerialsAndThenMatchThem)
{
    FrameCore& frame = Start();
    // Page and entry are switched on before the batch arrives, so the batch's four serials are
    // listed for typing.
    frame.TypeInPage(true);
    frame.TypeInEntry(true);
    ASSERT_TRUE(m_Machine.Data().Push(machinesim::TypeInBatch(4)));
    ASSERT_TRUE(PumpUntil([&] { return frame.Data().TypeInList().size() == 4 && frame.Flags().newBatch; }));
    EXPECT_FALSE(frame.Flags().entry);  // the work end ends the entry
    EXPECT_EQ(PageCalls("current 15"), 1);
    EXPECT_EQ(PageCalls("reset 6"), 1);
    // The operator types the unread third serial.
    frame.TypeInSerial(2, "CD12345678");

    machinesim::Bytes second;
    // Three note results are joined into a single push, so the frame must split one read into
    // three frames.
    for (const auto& [n, serial] : {std::pair{1u, "AB10000001"}, std::pair{2u, "ZZ99999999"},
                                    std::pair{3u, "CD12345678"}})
        for (std::uint8_t byte : machinesim::DataFrame(0x0B01, machinesim::NoteResultPayload(serial, 100, machinesim::kTypeInFirstIndex, n)))
            second.push_back(byte);
    ASSERT_TRUE(m_Machine.Data().Push(second));
    ASSERT_TRUE(PumpUntil([&] { return frame.Data().TypeInResults().size() == 3; }));
    const auto& results = frame.Data().TypeInResults();
    // The first serial matches list entry 0, the second matches nothing and gives -1, and the
    // third matches the serial typed at entry 2.
    EXPECT_EQ(results[0].index, 0);
    EXPECT_EQ(results[1].index, -1);
    EXPECT_EQ(results[2].index, 2);
}

TEST_F(FrameNotes, LearningThatIsNeverAnsweredEndsAtTheTimeOut)
{
    {
        std::lock_guard lock(m_Machine.state.lock);
        // An hour's delay means the simulator never answers within the test, so only the time-out
        // can end the learning.
        m_Machine.state.learningDelay = std::chrono::hours(1);
    }
    FrameCore& frame = Start();
    frame.StartAdaptiveLearning();
    // The limit is counted in timer ticks, not clock time, so the test calls OnTimer directly
    // instead of waiting.
    ASSERT_EQ(m_Host.timers[timer::kLearningTimeout], 100);
    for (int tick = 0; tick < 1200; ++tick)
        frame.OnTimer(timer::kLearningTimeout);
    EXPECT_EQ(m_Host.timers.count(timer::kLearningTimeout), 1u);
    EXPECT_TRUE(m_Host.messages.empty());
    frame.OnTimer(timer::kLearningTimeout);  // the 1201st tick
    EXPECT_EQ(m_Host.timers.count(timer::kLearningTimeout), 0u);
    EXPECT_EQ(frame.Data().Flags().adaptiveLearning, (std::array<std::int32_t, 3>{2, 2, 2}));
    EXPECT_EQ(m_Host.messages, std::vector<std::string>{"超时，自动结束学习！"});
    EXPECT_EQ(m_Host.pageCalls.back(), "current 11");
    EXPECT_EQ(frame.Link().UpgradeWorker().AdaptiveResult(), -1);
}

TEST_F(FrameNotes, LearningAnsweredLateEndsWithTheAnswer)
{
    {
        std::lock_guard lock(m_Machine.state.lock);
        m_Machine.state.learningDelay = 300ms;
        m_Machine.state.tapeLearning = {0, 0, 5, 0, 0};  // result 0, count 5: good
    }
    FrameCore& frame = Start();
    frame.StartTapeLearning();
    ASSERT_EQ(m_Host.timers.count(timer::kLearningTimeout), 1u);
    // The answer comes after 300 ms, long before the limit, and gives flag 1, as LearningFlag(0,
    // 5) does.
    ASSERT_TRUE(PumpUntil([&] { return frame.Data().Flags().tapeLearning == 1; }));
    EXPECT_EQ(m_Host.timers.count(timer::kLearningTimeout), 0u);
    EXPECT_TRUE(m_Host.messages.empty());
}

TEST_F(FrameNotes, LearningWithoutTheMachineSaysSo)
{
    // The frame is built directly instead of through this fixture's Start, which waits for both
    // lamps.
    m_Machine.StopNetwork();
    m_Frame = std::make_unique<FrameCore>(m_Host);
    ASSERT_TRUE(m_Frame->CheckConfiguration(m_Base.Path()));
    m_Frame->Activate();
    // With no link the call reports at once, before any pumping, and no time-out timer is started.
    m_Frame->StartTapeLearning();
    EXPECT_EQ(m_Host.messages, std::vector<std::string>{"网络不通！请检查网络！"});
    EXPECT_EQ(m_Host.timers.count(timer::kLearningTimeout), 0u);
}

}  // namespace
}  // namespace ostrevan
