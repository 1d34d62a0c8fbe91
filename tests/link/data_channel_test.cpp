// The data channel against the simulated machine's data port: every frame
// type reaches its callback intact, garbage and split frames, the note
// limit, frames the channel must refuse, lost connections and the link
// monitor.

#include "data_channel.h"
#include "data_frames.h"
#include "data_server.h"
#include "station_folders.h"

#include "TestFiles.h"
#include "WaitFor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace ostrevan {
namespace {

using namespace std::chrono_literals;
using machinesim::Bytes;
using machinesim::DataFrame;
using machinesim::DataServer;
using machinesim::ImagePayload;
using machinesim::NoteResultPayload;
using machinesim::PayloadWithWord;
using machinesim::SerialImagePayload;
using testsupport::WaitFor;
namespace fs = std::filesystem;
namespace df = data_frame;

// One callback as the channel made it.
struct Delivery {
    // The label of the callback that fired, as given in SetUp; index stays -1 for the payload
    // callbacks, which carry no index.
    std::string slot;
    int index = -1;
    Bytes bytes;  // the payload, or an image's pixels
    int width = 0;
    int height = 0;
    int frameType = 0;
    float scale = 0;
    // Set only by the serial-image callback, which is handed its pixel byte count; the other image
    // callbacks copy width times height bytes and leave this at 0.
    std::size_t pixelBytes = 0;

    // Defaulted equality lets whole delivery lists be compared with EXPECT_EQ; fields a callback
    // does not set stay at their defaults on both sides.
    bool operator==(const Delivery&) const = default;
};

class DataChannelTest : public ::testing::Test {
protected:
    // Points the station folders at a fresh temporary folder so error dumps land where the test
    // can read them, aims the channel at the local simulated server, and routes every callback
    // into Record under a slot label.
    void SetUp() override
    {
        OverrideBaseFolder(folder_.Path().string());
        NETWORK_PARAMS params;
        params.ipAddress = "127.0.0.1";
        params.dataPort = server_.Port();
        channel_.SetParams(params);
        // The probe reads networkAlive_, so a test can make the channel see the network as down
        // without touching the socket.
        channel_.SetNetworkProbe([this] { return networkAlive_.load(); });
        channel_.SetStateCallback([this](bool connected) {
            std::lock_guard lock(mutex_);
            states_.push_back(connected);
        });
        // Each factory returns a callback bound to one slot label; the labels are string literals,
        // so the captured pointers stay valid for as long as the callbacks do.
        const auto payload = [this](const char* slot) {
            return [this, slot](const std::uint8_t* bytes, std::size_t length) {
                Record({slot, -1, Bytes(bytes, bytes + length)});
            };
        };
        const auto image = [this](const char* slot) {
            return [this, slot](int index, const std::uint8_t* pixels, int width, int height, int type, float scale) {
                // Widening to size_t before multiplying keeps width times height out of int
                // arithmetic; the copied span is one byte per pixel.
                const auto size = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
                Record({slot, index, Bytes(pixels, pixels + size), width, height, type, scale});
            };
        };
        channel_.SetNoteCallback(payload("note"));
        channel_.SetWaveCallback(payload("wave"));
        channel_.SetWorkEndCallback(payload("work end"));
        channel_.SetCisImageYCallback(image("cis Y"));
        channel_.SetCisImageUCallback(image("cis U"));
        channel_.SetFullImageCallback(image("full"));
        channel_.SetSerialImageCallback([this](int index, const std::uint8_t* pixels, std::size_t pixelBytes,
                                               int width, int height, int type, float scale) {
            // Copies pixelBytes rather than width times height, because the serial callback
            // receives its byte count separately and it can include padding.
            Record({"serial", index, Bytes(pixels, pixels + pixelBytes), width, height, type, scale, pixelBytes});
        });
    }

    void TearDown() override
    {
        // Stop runs before the folder override is reset, undoing SetUp in reverse order.
        channel_.Stop();
        OverrideBaseFolder("");
    }

    void Record(Delivery delivery)
    {
        // Callbacks can fire while the test thread reads the lists, so every access to deliveries_
        // and states_ goes through mutex_.
        std::lock_guard lock(mutex_);
        deliveries_.push_back(std::move(delivery));
    }

    std::vector<Delivery> Deliveries()
    {
        std::lock_guard lock(mutex_);
        // Returns a copy, so the caller can inspect it after the lock is released.
        return deliveries_;
    }

    std::vector<bool> States()
    {
        std::lock_guard lock(mutex_);
        return states_;
    }

    // Starts the channel and waits for the machine to take its connection.
    void Connect()
    {
        channel_.Start();
        // Both waits are needed: the server having accepted a connection does not yet mean the
        // channel reports itself connected.
        ASSERT_TRUE(server_.WaitForConnections(1, 10s));
        ASSERT_TRUE(WaitFor([this] { return channel_.IsConnected(); }));
    }

    // Waits until the dispatcher has taken frames in all.
    ::testing::AssertionResult WaitForFrames(std::uint64_t frames)
    {
        // frames counts every frame the dispatcher took, delivered or dropped, so it shows when a
        // whole pushed stream has been processed.
        if (WaitFor([&] { return channel_.GetCounters().frames >= frames; }))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "only " << channel_.GetCounters().frames << " frames of " << frames;
    }

    testsupport::TempFolder folder_;
    // Port 0 lets the server choose a free port, which SetUp reads back through Port().
    DataServer server_{"127.0.0.1", 0};
    CDataChannel channel_;
    // Atomic because the probe reads it from the channel's side while the test body writes it.
    std::atomic<bool> networkAlive_{true};
    std::mutex mutex_;
    std::vector<Delivery> deliveries_;
    std::vector<bool> states_;
};

// Fills count bytes with seed + 7k truncated to a byte, so neighbouring pixels differ. For
// example, seed 1 gives 1, 8, 15, 22.
Bytes Pixels(std::size_t count, std::uint8_t seed)
{
    Bytes pixels(count);
    for (std::size_t k = 0; k < count; ++k)
        pixels[k] = static_cast<std::uint8_t>(seed + 7 * k);
    return pixels;
}

// Concatenates byte strings in order; used to build multi-frame streams sent in one push.
Bytes Join(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Today's local date as yymmdd, the folder under ErrorData in which the test expects the dump
// files.
std::string Today()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char day[16];
    std::strftime(day, sizeof day, "%y%m%d", &local);
    return day;
}

TEST_F(DataChannelTest, EveryFrameTypeReachesItsCallback)
{
    Connect();
    const Bytes note = NoteResultPayload("AB12345678", 100, 10, 13);
    const Bytes wave = PayloadWithWord(300, 4, 7);
    const Bytes workEnd = PayloadWithWord(40, 0, 0x55);
    // A 4 x 3 one-bit image: a 10-byte head and 8 column words.
    const Bytes serialPayload = SerialImagePayload(5, 4, 3, 1.5f, Pixels(4 * 3, 1));
    // The serial callback is expected to receive the payload from byte 20 onward; the assertion
    // pins that record at 42 bytes.
    const Bytes serialRecord(serialPayload.begin() + 20, serialPayload.end());
    ASSERT_EQ(serialRecord.size(), 42u);
    std::vector<Bytes> frames = {
        DataFrame(df::kNoteResult, note, 1),
        DataFrame(df::kWaveform, wave, 2),
        DataFrame(df::kWorkEnd, workEnd, 3),
        // 0x0B04 gives the pixel bytes the payload carries, padding included.
        DataFrame(df::kSerialImage, Join({serialPayload, Bytes(2, 0xEE)})),
    };
    std::vector<Delivery> expected = {
        {"note", -1, note},
        {"wave", -1, wave},
        {"work end", -1, workEnd},
        {"serial", 5, Join({serialRecord, Bytes(2, 0xEE)}), 4, 3, 0x0B04, 1.5f, 44},
    };
    // Covers the ten image types 0x0B05 to 0x0B0E. 0x0B0D and 0x0B0E go to the full-image
    // callback; below those, odd types go to cis Y and even types to cis U. Each payload's index
    // is the type minus 0x0B00, so 0x0B05 arrives as cis Y index 5 and 0x0B06 as cis U index 6.
    for (std::uint16_t type = 0x0B05; type <= 0x0B0E; ++type) {
        const Bytes pixels = Pixels(6 * 2, static_cast<std::uint8_t>(type));
        frames.push_back(DataFrame(type, ImagePayload(type - 0x0B00u, 6, 2, 0.5f, pixels)));
        const char* slot = type >= 0x0B0D ? "full" : type % 2 == 1 ? "cis Y" : "cis U";
        expected.push_back({slot, type - 0x0B00, pixels, 6, 2, type, 0.5f});
    }
    frames.push_back(DataFrame(0x0B0F, PayloadWithWord(30, 0, 1)));  // not a type of the channel
    // The two dump types produce no callback; they are expected as files in today's ErrorData
    // folder instead.
    frames.push_back(DataFrame(df::kKvxErrorDump, PayloadWithWord(500, 0, 7)));
    frames.push_back(DataFrame(df::kImageErrorDump, PayloadWithWord(64, 0, 1234)));
    Bytes stream;
    for (const Bytes& frame : frames)
        stream = Join({stream, frame});
    ASSERT_TRUE(server_.Push(stream));
    // frames.size() is 17 (4 + 10 + 3), including the unknown type and both dumps, so every frame
    // has been taken before the 14 deliveries are compared.
    ASSERT_TRUE(WaitForFrames(frames.size()));

    EXPECT_EQ(Deliveries(), expected);
    // The unknown type and the two dumps are not counted as drops.
    EXPECT_EQ(channel_.GetCounters().dropped, 0u);
    const fs::path day = folder_.Path() / "ErrorData" / Today();
    std::map<std::string, Bytes> dumps;
    for (const auto& entry : fs::directory_iterator(day))
        dumps[entry.path().filename().string()] = testsupport::ReadFile(entry.path());
    ASSERT_EQ(dumps.size(), 2u);
    // The map sorts by file name, so kvx points at the first name in order, the IMGERR_ file, and
    // img points at the KVXERR_ file.
    const auto kvx = dumps.begin();
    const auto img = std::next(kvx);
    EXPECT_TRUE(kvx->first.starts_with("IMGERR_") && kvx->first.ends_with("_1234.res")) << kvx->first;
    EXPECT_EQ(kvx->second, PayloadWithWord(64, 0, 1234));
    // This dump's name ends in its payload word zero-padded to three digits, 7 becoming 007, while
    // the other keeps 1234 as is; the size check fixes the middle part at six characters.
    EXPECT_TRUE(img->first.starts_with("KVXERR_") && img->first.ends_with("_007.res")) << img->first;
    EXPECT_EQ(img->first.size(), std::string("KVXERR_hhmmss_007.res").size());
    EXPECT_EQ(img->second, PayloadWithWord(500, 0, 7));
}

TEST_F(DataChannelTest, ABatchOfTheSimulatedMachineArrivesInItsOrder)
{
    Connect();
    // SampleBatch(3) yields ten frames: one note, wave and serial image per item, then a single
    // work end, as the slot list below spells out.
    ASSERT_TRUE(server_.Push(machinesim::SampleBatch(3), 1000));
    ASSERT_TRUE(WaitForFrames(10));
    std::vector<std::string> slots;
    for (const Delivery& d : Deliveries())
        slots.push_back(d.slot + (d.index >= 0 ? " " + std::to_string(d.index) : ""));
    EXPECT_EQ(slots, (std::vector<std::string>{"note", "wave", "serial 0", "note", "wave", "serial 1", "note", "wave",
                                               "serial 2", "work end"}));
    // The machine's serial-number images: 156 x 32 in a 670-byte payload.
    const Delivery serial = Deliveries()[2];
    EXPECT_EQ(serial.width, 156);
    EXPECT_EQ(serial.height, 32);
    // 650 is the 670-byte payload less 20 bytes, the same offset at which the first test's serial
    // record begins.
    EXPECT_EQ(serial.pixelBytes, 650u);
}

TEST_F(DataChannelTest, GarbageBetweenFramesIsSkippedByteByByte)
{
    Connect();
    const Bytes note = NoteResultPayload("ERROR", 50, 0, 0);
    // Garbage holding parts of the magic, and a whole magic with a length
    // that runs past the largest frame.
    const Bytes garbage = {0x1D, 0xFC, 0xCF, 0x00, 0x1D, 0xFC, 0x42, 0x13, 0x37};
    // All 16 of these bytes are expected to be counted as skipped, so a length too large for any
    // frame does not make the channel wait for data that never comes.
    const Bytes oversize = {0x1D, 0xFC, 0xCF, 0x1A, 0xFF, 0xFF, 0xFF, 0x7F, 0, 0, 0, 0, 0, 0, 0, 0};
    ASSERT_TRUE(server_.Push(Join({garbage, DataFrame(df::kNoteResult, note), oversize, garbage,
                                   DataFrame(df::kNoteResult, note), garbage, DataFrame(df::kNoteResult, note)})));
    ASSERT_TRUE(WaitForFrames(3));
    EXPECT_EQ(Deliveries(), std::vector<Delivery>(3, {"note", -1, note}));
    // Every garbage byte and every oversize byte is counted: 3 x 9 + 16 = 43.
    const std::uint64_t skipped = 3 * garbage.size() + oversize.size();
    // skippedBytes can lag behind the third delivery, so the test waits for it before checking the
    // exact value.
    ASSERT_TRUE(WaitFor([&] { return channel_.GetCounters().skippedBytes >= skipped; }));
    EXPECT_EQ(channel_.GetCounters().skippedBytes, skipped);
}

TEST_F(DataChannelTest, AFrameSplitAtAnyByteIsDispatchedOnceWhole)
{
    Connect();
    const Bytes pixels = Pixels(5 * 4, 9);
    const Bytes frame = DataFrame(df::kFullImageA, ImagePayload(3, 5, 4, 2.0f, pixels));
    const Delivery expected{"full", 3, pixels, 5, 4, df::kFullImageA, 2.0f};
    // The loop pushes the frame in two parts at each split point, running frame.size() - 1 times;
    // each run must yield exactly one whole delivery, and no partial head may be taken as a frame.
    for (std::size_t split = 1; split < frame.size(); ++split) {
        ASSERT_TRUE(server_.Push(Bytes(frame.begin(), frame.begin() + static_cast<long>(split))));
        // Long enough for the dispatcher to look at the part that is there.
        std::this_thread::sleep_for(12ms);
        ASSERT_TRUE(server_.Push(Bytes(frame.begin() + static_cast<long>(split), frame.end())));
        // frames grows by one per split, so after split n the count is n.
        ASSERT_TRUE(WaitForFrames(split)) << split;
        EXPECT_EQ(Deliveries().back(), expected) << split;
    }
    EXPECT_EQ(Deliveries().size(), frame.size() - 1);
}

TEST_F(DataChannelTest, NoteLimitAndNegativeIndexes)
{
    // With a limit of 200, indexes 0 to 199 are delivered, while 200 and negative indexes are
    // dropped. A note's index is its last number minus the one before, as the case comments show:
    // 299 - 100 = 199.
    channel_.SetNoteLimit(200);
    Connect();
    struct Case {
        Bytes frame;
        bool delivered;
    };
    const Bytes pixels = Pixels(2, 1);
    const Case cases[] = {
        {DataFrame(df::kNoteResult, NoteResultPayload("A", 1, 100, 299)), true},    // 199
        {DataFrame(df::kNoteResult, NoteResultPayload("B", 1, 100, 300)), false},   // 200
        {DataFrame(df::kNoteResult, NoteResultPayload("C", 1, 100, 99)), false},    // -1
        {DataFrame(df::kWaveform, PayloadWithWord(16, 4, 199)), true},
        {DataFrame(df::kWaveform, PayloadWithWord(16, 4, 200)), false},
        {DataFrame(df::kWaveform, PayloadWithWord(16, 4, 0xFFFFFFFF)), false},
        {DataFrame(df::kFullImageB, ImagePayload(199, 1, 2, 1, pixels)), true},
        {DataFrame(df::kFullImageB, ImagePayload(200, 1, 2, 1, pixels)), false},
        {DataFrame(df::kSerialImage, SerialImagePayload(0xFFFFFFFE, 1, 2, 1, pixels)), false},
        {DataFrame(df::kSerialImage, SerialImagePayload(199, 1, 2, 1, pixels)), true},
        {DataFrame(df::kSerialImage, SerialImagePayload(200, 1, 2, 1, pixels)), false},
        {DataFrame(0x0B07, ImagePayload(0, 1, 2, 1, pixels)), true},
    };
    Bytes stream;
    std::size_t deliveries = 0;
    for (const Case& c : cases) {
        stream = Join({stream, c.frame});
        deliveries += c.delivered ? 1 : 0;
    }
    ASSERT_TRUE(server_.Push(stream));
    ASSERT_TRUE(WaitForFrames(std::size(cases)));
    const auto got = Deliveries();
    ASSERT_EQ(got.size(), deliveries);
    // Deliveries arrive in stream order: note A, waveform 199, full image 199, serial 199, then
    // the 0x0B07 image with index 0.
    EXPECT_EQ(got[0].bytes, NoteResultPayload("A", 1, 100, 299));
    EXPECT_EQ(got[2].index, 199);
    EXPECT_EQ(got[3].slot, "serial");
    EXPECT_EQ(got[3].index, 199);
    EXPECT_EQ(got[4].index, 0);
    // Every refused case counts as a drop: 12 cases less 5 deliveries gives 7.
    EXPECT_EQ(channel_.GetCounters().dropped, std::size(cases) - deliveries);
}

TEST_F(DataChannelTest, PayloadsTooShortForTheirTypeAreDropped)
{
    Connect();
    const std::vector<Bytes> refused = {
        DataFrame(df::kNoteResult, Bytes(51, 0)),
        DataFrame(df::kWaveform, Bytes(7, 0)),
        DataFrame(df::kFullImageA, Bytes(19, 0)),
        // 3 x 3 pixels announced, 8 sent.
        DataFrame(df::kFullImageA, ImagePayload(1, 3, 3, 1, Pixels(8, 0))),
        // Width x height overflows 32 bits.
        DataFrame(0x0B06, ImagePayload(1, 0x10000, 0x10001, 1, Pixels(8, 0))),
        DataFrame(df::kSerialImage, ImagePayload(1, 0x7FFFFFFF, 0x7FFFFFFF, 1, Pixels(8, 0))),
        // A 156 x 32 serial-number image one byte short of its 160 column
        // words, and one with width x height bits but no room for the words.
        DataFrame(df::kSerialImage, ImagePayload(1, 156, 32, 1, Pixels(649, 0))),
        DataFrame(df::kSerialImage, ImagePayload(1, 156, 32, 1, Pixels(156 * 32 / 8, 0))),
    };
    Bytes stream;
    for (const Bytes& frame : refused)
        stream = Join({stream, frame});
    const Bytes note = NoteResultPayload("OK", 1, 0, 1);
    // The note after the refused frames must still arrive, alone, showing the channel stays in
    // step after each drop.
    ASSERT_TRUE(server_.Push(Join({stream, DataFrame(df::kNoteResult, note)})));
    ASSERT_TRUE(WaitForFrames(refused.size() + 1));
    EXPECT_EQ(Deliveries(), (std::vector<Delivery>{{"note", -1, note}}));
    // The drop count equals the 8 refused frames.
    EXPECT_EQ(channel_.GetCounters().dropped, refused.size());
}

TEST_F(DataChannelTest, AFrameCutByALostConnectionIsNotMixedWithTheNext)
{
    Connect();
    const Bytes pixels = Pixels(64 * 8, 3);
    const Bytes cut = DataFrame(df::kFullImageA, ImagePayload(1, 64, 8, 1, pixels));
    const Bytes note = NoteResultPayload("NEXT", 20, 0, 4);
    // The connection drops after the note frame and half of the image frame, leaving cut.size() /
    // 2 bytes of a partial frame in the channel.
    ASSERT_TRUE(server_.PushThenDrop(Join({DataFrame(df::kNoteResult, note), cut}), 16 + 52 + cut.size() / 2));
    // The channel connects again by itself.
    ASSERT_TRUE(server_.WaitForConnections(2, 10s));
    // Waiting for flushedBytes to turn nonzero shows the partial frame was discarded before new
    // data is pushed, so the next note cannot be read as the rest of the image.
    ASSERT_TRUE(WaitFor([this] { return channel_.GetCounters().flushedBytes > 0; }));
    ASSERT_TRUE(server_.Push(Join({DataFrame(df::kNoteResult, note), DataFrame(df::kFullImageB,
                                                                           ImagePayload(2, 64, 8, 1, pixels))})));
    ASSERT_TRUE(WaitForFrames(3));
    EXPECT_EQ(Deliveries(), (std::vector<Delivery>{{"note", -1, note},
                                                   {"note", -1, note},
                                                   {"full", 2, pixels, 64, 8, df::kFullImageB, 1}}));
    // Exactly the half-frame is flushed: nothing of the note before it and nothing of the data
    // pushed after the reconnection.
    EXPECT_EQ(channel_.GetCounters().flushedBytes, cut.size() / 2);
}

TEST_F(DataChannelTest, TheLinkMonitorDropsTheConnectionWhenTheNetworkGoes)
{
    Connect();
    // The channel counts as connected just before it reports so.
    ASSERT_TRUE(WaitFor([this] { return !States().empty(); }));
    // Only the first transition, to connected, has been reported so far.
    EXPECT_EQ(States(), std::vector<bool>{true});
    networkAlive_ = false;
    ASSERT_TRUE(WaitFor([this] { return !channel_.IsConnected(); }));
    // No connection is tried while the network is down.
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(server_.Connections(), 1);
    networkAlive_ = true;
    ASSERT_TRUE(server_.WaitForConnections(2, 10s));
    // Waits until the latest reported state is connected again; on failure the message prints the
    // whole state list.
    ASSERT_TRUE(WaitFor([this]() -> bool { return States().back(); })) << ::testing::PrintToString(States());
    const auto states = States();
    // A disconnect report comes between the two connected reports.
    EXPECT_FALSE(states[1]);
    const Bytes note = NoteResultPayload("AFTER", 1, 0, 0);
    ASSERT_TRUE(server_.Push(DataFrame(df::kNoteResult, note)));
    // A frame sent after reconnection still reaches the dispatcher.
    ASSERT_TRUE(WaitForFrames(1));
}

TEST_F(DataChannelTest, StopEndsEveryThreadWhileTheMachineIsAway)
{
    NETWORK_PARAMS params;
    params.ipAddress = "127.0.0.1";
    params.dataPort = 1;  // nothing listens there
    channel_.SetParams(params);
    channel_.Start();
    // Nothing accepts on port 1, so waiting for two state reports shows the channel is retrying,
    // and every report must be disconnected.
    ASSERT_TRUE(WaitFor([this] { return States().size() >= 2; }));
    for (bool state : States())
        EXPECT_FALSE(state);
    const auto start = std::chrono::steady_clock::now();
    channel_.Stop();
    // Stop must return within 5 s even while the channel is between connection attempts.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    EXPECT_FALSE(channel_.IsConnected());
}

}  // namespace
}  // namespace ostrevan
