/*
 * Drives CCommandChannel against an in-process simulated machine: a machinesim::CommandServer on a
 * loopback port chosen at bind time, answering from a shared MachineState. The server records each
 * received frame, header and payload, and counts accepted connections. Tests steer it with
 * injected faults, forced reply data or status words, reply delays, and refusal of connections.
 * The server also works on MachineState, so tests read and write it only under machine.lock,
 * through OnMachine or a lock_guard. KeepAliveTest adds the channel's background monitor, run
 * between Start and Stop, and records the link states it reports.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "WaitFor.h"
#include "command_channel.h"
#include "command_server.h"
#include "machine_state.h"
#include "md5.h"
#include "tcp_socket.h"

namespace ostrevan {
namespace {

using machinesim::Bytes;
using machinesim::CommandFault;
using machinesim::MachineState;
using namespace std::chrono_literals;

using testsupport::WaitFor;

// Copies the object's raw bytes, padding included. Two protocol structs therefore compare equal
// only when their whole memory images match, which is how whole blocks are checked against what
// the machine stored.
template <typename T>
Bytes AsBytes(const T& value)
{
    Bytes bytes(sizeof value);
    std::memcpy(bytes.data(), &value, sizeof value);
    return bytes;
}

class CommandChannelTest : public ::testing::Test {
protected:
    // machine is declared before server, so it is fully built when the server receives it. Port 0
    // lets the server bind any free port, which Port() then hands to the channel.
    CommandChannelTest() : server(machine, "127.0.0.1", 0)
    {
        NETWORK_PARAMS params;
        params.ipAddress = "127.0.0.1";
        params.commandPort = server.Port();
        channel.SetParams(params);
    }

    // Runs f on the machine's state under its lock.
    template <typename F>
    auto OnMachine(F f)
    {
        std::lock_guard lock(machine.lock);
        return f(machine);
    }

    FRAME_HEADER LastHeader() const
    {
        // With no frames yet this gives a value-initialised header, so a sequence check fails
        // instead of reading from an empty list.
        const auto frames = server.Received();
        return frames.empty() ? FRAME_HEADER{} : frames.back().header;
    }

    // Members are built in this order and destroyed in reverse, so the channel goes first and the
    // server goes before the machine it was given.
    MachineState machine;
    machinesim::CommandServer server;
    CCommandChannel channel;
};

// One request of the command set against the simulated machine.
struct RoundTrip {
    const char* name;
    // The frame code that the request's last frame must carry.
    std::uint16_t code;
    std::uint32_t length;  // payload bytes the request sends
    std::function<void(CCommandChannel&, MachineState&)> run;  // calls it and checks what came of it
};

// Values wrap at 256: with seed 1 the bytes run 1, 4, 7, ..., 253, 0, 3, so neighbouring bytes
// always differ and an offset or cut transfer shows up.
Bytes Image(std::size_t size, std::uint8_t seed)
{
    Bytes image(size);
    for (std::size_t i = 0; i < size; ++i)
        image[i] = static_cast<std::uint8_t>(seed + i * 3);
    return image;
}

// Each row locks the machine only after its request has returned.
const std::vector<RoundTrip>& RoundTrips()
{
    static const std::vector<RoundTrip> rows = {
        {"UploadCisParameters", 0x0311, 16576, [](CCommandChannel& c, MachineState& m) {
             CIS_PARAMETERS block;
             block.words[0] = 0x12345678;
             block.words[4143] = 819200;
             ASSERT_EQ(c.UploadCisParameters(block), 0);
             std::lock_guard lock(m.lock);
             EXPECT_EQ(AsBytes(m.cisParameters), AsBytes(block));
         }},
        {"ReadCisParameters", 0x0311, 0, [](CCommandChannel& c, MachineState& m) {
             {
                 std::lock_guard lock(m.lock);
                 m.cisParameters.words[4096] = 35;
             }
             CIS_PARAMETERS block;
             ASSERT_EQ(c.ReadCisParameters(block), 0);
             EXPECT_EQ(block.words[4096], 35u);
         }},
        {"LightCycle", 0x0313, 0, [](CCommandChannel& c, MachineState& m) {
             ASSERT_EQ(c.LightCycle(), 0);
             std::lock_guard lock(m.lock);
             EXPECT_EQ(m.light.lastCode, 0x0313);
         }},
        {"LightWhite", 0x0314, 0, [](CCommandChannel& c, MachineState& m) {
             ASSERT_EQ(c.LightWhite(), 0);
             std::lock_guard lock(m.lock);
             EXPECT_EQ(m.light.lastCode, 0x0314);
         }},
        {"LightStop", 0x0315, 0, [](CCommandChannel& c, MachineState&) { ASSERT_EQ(c.LightStop(), 0); }},
        {"LightOn", 0x0316, 4, [](CCommandChannel& c, MachineState& m) {
             ASSERT_EQ(c.LightOn(1, 2), 0);
             std::lock_guard lock(m.lock);
             EXPECT_EQ(m.light.side, 1);
             EXPECT_EQ(m.light.colour, 2);
         }},
        {"LightOff", 0x0317, 0, [](CCommandChannel& c, MachineState& m) {
             ASSERT_EQ(c.LightOff(0, 1), 0);
             std::lock_guard lock(m.lock);
             EXPECT_EQ(m.light.lastCode, 0x0317);
         }},
        {"SendLinkNotify", 0x0320, 4, [](CCommandChannel& c, MachineState& m) {
             ASSERT_EQ(c.SendLinkNotify(), 0);
             std::lock_guard lock(m.lock);
             // Every row runs once on the fixture's fresh machine, so this single notify leaves
             // the counter at 1.
             EXPECT_EQ(m.linkNotifies, 1);
         }},
        {"SendStatus", 0x0502, 152, [](CCommandChannel& c, MachineState& m) {
             DATA_REQUEST request;
             request.firstSideTypes[0] = 0x0B05;
             request.secondSideTypes[1] = 0x0B08;
             request.count = 2;
             request.tail = {1, 1, 1, 1};
             ASSERT_EQ(c.SendStatus(request), 0);
             std::lock_guard lock(m.lock);
             EXPECT_EQ(AsBytes(m.dataRequest), AsBytes(request));
         }},
        {"ReadNetSettings", 0x0503, 0, [](CCommandChannel& c, MachineState& m) {
             NET_SETTINGS settings;
             ASSERT_EQ(c.ReadNetSettings(settings), 0);
             std::lock_guard lock(m.lock);
             EXPECT_EQ(AsBytes(settings), AsBytes(m.netSettings));
         }},
        {"WriteNetSettings", 0x0504, 192, [](CCommandChannel& c, MachineState& m) {
             NET_SETTINGS settings;
             settings.protocol = 3;
             settings.machineIp = {10, 0, 0, 7};
             ASSERT_EQ(c.WriteNetSettings(settings), 0);
             std::lock_guard lock(m.lock);
             EXPECT_EQ(AsBytes(m.netSettings), AsBytes(settings));
         }},
        {"ReadSerialNumber", 0x0703, 0, [](CCommandChannel& c, MachineState&) {
             std::string text;
             ASSERT_EQ(c.ReadSerialNumber(text), 0);
             EXPECT_EQ(text, "KV2026001234");
         }},
        {"SetMachineTime", 0x0704, 12, [](CCommandChannel& c, MachineState& m) {
             ASSERT_EQ(c.SetMachineTime(2026, 12, 14, 17, 50, 9), 0);
             std::lock_guard lock(m.lock);
             EXPECT_EQ(m.clock, (std::array<std::uint16_t, 6>{2026, 12, 14, 17, 50, 9}));
         }},
        {"ReadSettingsBlock", 0x0707, 0, [](CCommandChannel& c, MachineState& m) {
             MACHINE_SETTINGS block;
             ASSERT_EQ(c.ReadSettingsBlock(block), 0);
             std::array<std::uint8_t, 16> digest{};
             // The reply's digest must equal the MD5 of the body that came with it, computed here
             // on its own.
             Md5Digest(digest, block.body.data(), block.body.size());
             EXPECT_EQ(block.digest, digest);
             std::lock_guard lock(m.lock);
             EXPECT_EQ(block.body, m.settings.body);
         }},
        {"WriteSettingsBlock", 0x0708, 1176, [](CCommandChannel& c, MachineState& m) {
             MACHINE_SETTINGS block;  // digest left zero: the codec fills it
             block.body.fill(0x42);
             ASSERT_EQ(c.WriteSettingsBlock(block), 0);
             std::lock_guard lock(m.lock);
             EXPECT_EQ(m.settings.body, block.body);
         }},
        {"WriteBlacklist", 0x070B, 144 + 3 * 16, [](CCommandChannel& c, MachineState& m) {
             ASSERT_EQ(c.WriteBlacklist({"AB12345678", "123456789012345", "冠字号七个字"}), 0);
             std::lock_guard lock(m.lock);
             EXPECT_EQ(m.blacklist, (std::vector<std::string>{"AB12345678", "123456789012345",
                                                              "\xB9\xDA\xD7\xD6\xBA\xC5\xC6\xDF\xB8\xF6\xD7\xD6"}));
         }},
        {"ReadBlacklist", 0x070C, 0, [](CCommandChannel& c, MachineState& m) {
             {
                 std::lock_guard lock(m.lock);
                 m.blacklist = {"X1", "\xD6\xD0\xCE\xC4", "123456789012345"};
             }
             // ReadBlacklist appends to the list rather than replacing it. It sets count to the
             // number of entries it read, 3 here, and turns the 8-bit entries back into UTF-8.
             std::vector<std::string> list{"kept"};
             int count = -1;
             ASSERT_EQ(c.ReadBlacklist(list, count), 0);
             EXPECT_EQ(count, 3);
             EXPECT_EQ(list, (std::vector<std::string>{"kept", "X1", "中文", "123456789012345"}));
         }},
        {"SendOldDspImage", 0x0913, 16 + 300, [](CCommandChannel& c, MachineState& m) {
             const Bytes image = Image(300, 1);
             ASSERT_EQ(c.SendOldDspImage(image), 0);
             std::lock_guard lock(m.lock);
             EXPECT_EQ(m.images[0x0913], image);
         }},
        {"SendOldFpgaImage", 0x0921, 16 + 301, [](CCommandChannel& c, MachineState& m) {
             const Bytes image = Image(301, 2);
             ASSERT_EQ(c.SendOldFpgaImage(image), 0);
             std::lock_guard lock(m.lock);
             EXPECT_EQ(m.images[0x0921], image);
         }},
        {"SendDspImage", 0x0922, 16 + 70000, [](CCommandChannel& c, MachineState& m) {
             // 70000 bytes is more than 16 bits can count, so this row fails if the transfer
             // handles the length in only 16 bits.
             const Bytes image = Image(70000, 3);
             ASSERT_EQ(c.SendDspImage(image), 0);
             std::lock_guard lock(m.lock);
             EXPECT_EQ(m.images[0x0922], image);
         }},
        {"SendFpgaImage", 0x0923, 16 + 5, [](CCommandChannel& c, MachineState& m) {
             const Bytes image = Image(5, 4);
             ASSERT_EQ(c.SendFpgaImage(image), 0);
             std::lock_guard lock(m.lock);
             EXPECT_EQ(m.images[0x0923], image);
         }},
        {"QueryArmUpgrade", 0x0914, 0, [](CCommandChannel& c, MachineState& m) {
             {
                 std::lock_guard lock(m.lock);
                 m.armUpgradeState = 0x01020304;
                 m.armUpgradeBytes = {7, 8, 9};
             }
             std::uint32_t state = 0;
             std::array<std::uint8_t, 3> bytes{};
             ASSERT_EQ(c.QueryArmUpgrade(state, bytes), 0);
             EXPECT_EQ(state, 0x01020304u);
             EXPECT_EQ(bytes, (std::array<std::uint8_t, 3>{7, 8, 9}));
         }},
        {"ReadVersionBlock", 0x0916, 0, [](CCommandChannel& c, MachineState& m) {
             // The buffer is 10 bytes larger than a version block. size must report exactly
             // kVersionBlockSize, and the 0xEE just past it must survive, showing nothing was
             // written beyond the block.
             Bytes out(kVersionBlockSize + 10, 0xEE);
             std::size_t size = 0;
             ASSERT_EQ(c.ReadVersionBlock(out, size), 0);
             EXPECT_EQ(size, kVersionBlockSize);
             std::lock_guard lock(m.lock);
             EXPECT_TRUE(std::equal(m.versionBlock.begin(), m.versionBlock.end(), out.begin()));
             EXPECT_EQ(out[kVersionBlockSize], 0xEE);
         }},
        {"SendArmProgram", 0x0917, 4000, [](CCommandChannel& c, MachineState& m) {
             const Bytes program = Image(4000, 5);
             ASSERT_EQ(c.SendArmProgram(program), 0);
             std::lock_guard lock(m.lock);
             EXPECT_EQ(m.images[0x0917], program);
         }},
        {"EnterArmUpgrade", 0x0924, 0, [](CCommandChannel& c, MachineState& m) {
             ASSERT_EQ(c.EnterArmUpgrade(), 0);
             std::lock_guard lock(m.lock);
             EXPECT_TRUE(m.inArmUpgrade);
         }},
        {"SendArmHeader", 0x091A, 1040, [](CCommandChannel& c, MachineState& m) {
             std::array<std::uint8_t, kArmHeaderSize> header{};
             header[1039] = 0x5A;
             ASSERT_EQ(c.SendArmHeader(header), 0);
             std::lock_guard lock(m.lock);
             EXPECT_EQ(m.images[0x091A], Bytes(header.begin(), header.end()));
         }},
        {"EndUpgrade", 0x0919, 0, [](CCommandChannel& c, MachineState& m) {
             {
                 std::lock_guard lock(m.lock);
                 m.inArmUpgrade = true;
             }
             ASSERT_EQ(c.EndUpgrade(), 0);
             std::lock_guard lock(m.lock);
             EXPECT_FALSE(m.inArmUpgrade);
         }},
        {"UpgradeHandshake", 0x0925, 0, [](CCommandChannel& c, MachineState&) {
             std::array<std::uint32_t, 4> versions{};
             ASSERT_EQ(c.UpgradeHandshake(versions), 0);
             EXPECT_EQ(versions, (std::array<std::uint32_t, 4>{0x0103, 0x0201, 0x0300, 0x0400}));
         }},
        {"SetPotentiometers", 0x0F00, 104, [](CCommandChannel& c, MachineState& m) {
             POTENTIOMETER_BLOCK block;
             // The channel addresses DIR3 through kDirRecordIndex[2], while the check reads the
             // machine's record 4 directly, so the row pins that mapping as well as the payload.
             block.channels[kDirRecordIndex[2]] = {1, 2, 0};  // DIR3 set to 77
             block.values[kDirRecordIndex[2]] = 77;
             ASSERT_EQ(c.SetPotentiometers(block), 0);
             std::lock_guard lock(m.lock);
             EXPECT_EQ(m.state.potentiometers.values[4], 77u);
             EXPECT_EQ(m.state.potentiometers.channels[4].state, 2u);
         }},
        {"ReadMachineState", 0x0F01, 0, [](CCommandChannel& c, MachineState& m) {
             {
                 std::lock_guard lock(m.lock);
                 // values is indexed in words while ValueAt takes a byte offset: 356 / 4 = 89, so
                 // ValueAt(356) must read back this word.
                 m.state.values[356 / 4] = 4242;  // BM
             }
             MACHINE_STATE state;
             ASSERT_EQ(c.ReadMachineState(state), 0);
             EXPECT_EQ(state.ValueAt(356), 4242u);
             std::lock_guard lock(m.lock);
             EXPECT_EQ(AsBytes(state), AsBytes(m.state));
         }},
        {"StartRheostatDebug", 0x0F02, 4, [](CCommandChannel& c, MachineState& m) {
             ASSERT_EQ(c.StartRheostatDebug(), 0);
             std::lock_guard lock(m.lock);
             EXPECT_TRUE(m.rheostatDebug);
         }},
        {"StopRheostatDebug", 0x0F02, 4, [](CCommandChannel& c, MachineState& m) {
             {
                 std::lock_guard lock(m.lock);
                 m.rheostatDebug = true;
             }
             ASSERT_EQ(c.StopRheostatDebug(), 0);
             std::lock_guard lock(m.lock);
             EXPECT_FALSE(m.rheostatDebug);
         }},
        {"SaveToFlash", 0x0F03, 0, [](CCommandChannel& c, MachineState& m) {
             ASSERT_EQ(c.SaveToFlash(), 0);
             std::lock_guard lock(m.lock);
             EXPECT_EQ(m.flashSaves, 1);
         }},
        {"ReloadFromFlash", 0x0F04, 0, [](CCommandChannel& c, MachineState& m) {
             ASSERT_EQ(c.ReloadFromFlash(), 0);
             std::lock_guard lock(m.lock);
             EXPECT_EQ(m.flashReloads, 1);
         }},
        {"TapeLearning", 0x0F05, 0, [](CCommandChannel& c, MachineState&) {
             std::array<std::uint32_t, 5> words{};
             ASSERT_EQ(c.TapeLearning(words), 0);
             EXPECT_EQ(words, (std::array<std::uint32_t, 5>{0, 0, 20, 30, 40}));
         }},
        {"AdaptiveLearning", 0x0F06, 0, [](CCommandChannel& c, MachineState& m) {
             std::array<std::uint8_t, 36> out{};
             ASSERT_EQ(c.AdaptiveLearning(out), 0);
             std::lock_guard lock(m.lock);
             EXPECT_EQ(out, m.adaptiveLearning);
         }},
        {"ReadDeviceStatus", 0x0F07, 0, [](CCommandChannel& c, MachineState& m) {
             {
                 std::lock_guard lock(m.lock);
                 // Writing -1 and 1 through the named indices and reading words[1] and words[13]
                 // pins both index constants and shows the words come back signed.
                 m.deviceStatus.words[DEVICE_STATUS::kCisMaker] = -1;
                 m.deviceStatus.words[DEVICE_STATUS::kLineCalibration] = 1;
             }
             DEVICE_STATUS status;
             ASSERT_EQ(c.ReadDeviceStatus(status), 0);
             EXPECT_EQ(status.words[1], -1);
             EXPECT_EQ(status.words[13], 1);
         }},
    };
    return rows;
}

TEST_F(CommandChannelTest, EveryRequestRoundTripsOverOneConnection)
{
    // Request k over the connection carries sequence k + 1. Only each row's last frame is checked,
    // and all rows must share the one connection counted at the end.
    std::uint16_t sequence = 1;
    for (const auto& row : RoundTrips()) {
        SCOPED_TRACE(row.name);
        row.run(channel, machine);
        const auto frames = server.Received();
        ASSERT_FALSE(frames.empty());
        const FRAME_HEADER& header = frames.back().header;
        EXPECT_EQ(header.magic, kFrameMagic);
        EXPECT_EQ(header.code, row.code);
        EXPECT_EQ(header.length, row.length);
        EXPECT_EQ(frames.back().payload.size(), row.length);
        EXPECT_EQ(header.sequence, ++sequence) << "the first request carries 2";
        EXPECT_EQ(header.wordA, 0);
        EXPECT_EQ(header.wordB, 0);
    }
    EXPECT_EQ(server.Connections(), 1);
}

TEST_F(CommandChannelTest, SequenceWrapsAtSixteenBits)
{
    // Because request k carries k + 1, the 0xFFFE-th request carries 0xFFFF, and the next two must
    // wrap to 0 and then 1.
    for (int i = 0; i < 0xFFFE; ++i)
        ASSERT_EQ(channel.LightStop(), 0);
    EXPECT_EQ(LastHeader().sequence, 0xFFFF);
    ASSERT_EQ(channel.LightStop(), 0);
    EXPECT_EQ(LastHeader().sequence, 0);
    ASSERT_EQ(channel.LightStop(), 0);
    EXPECT_EQ(LastHeader().sequence, 1);
}

TEST_F(CommandChannelTest, CaptureSendsTheBlockThenFetchesTheImage)
{
    CIS_PARAMETERS block;
    block.words[4096] = 17;
    OnMachine([](MachineState& m) { m.captureSize = 3000; });
    // A negative selector adds nothing to the block upload (16576 bytes), while a selector of 0 or
    // more adds 4 bytes (16580). The second frame is an empty fetch of the image.
    for (const std::int32_t selector : {-1, 0, 5}) {
        SCOPED_TRACE(selector);
        server.ClearReceived();
        // 3000 of the 4000 bytes get filled; the 0xEE left at index 3000 shows nothing was written
        // beyond the reported size.
        Bytes out(4000, 0xEE);
        std::size_t size = 0;
        ASSERT_EQ(channel.CaptureCisImage(selector, block, out, size), 0);
        const auto frames = server.Received();
        ASSERT_EQ(frames.size(), 2u);
        EXPECT_EQ(frames[0].header.code, 0x0312);
        EXPECT_EQ(frames[0].header.length, selector >= 0 ? 16580u : 16576u);
        EXPECT_EQ(frames[1].header.code, 0x0312);
        EXPECT_EQ(frames[1].header.length, 0u);
        EXPECT_EQ(size, 3000u);
        // The expected image and the recorded selector are read from the machine while its lock is
        // held.
        const Bytes expected = OnMachine([&](MachineState& m) {
            EXPECT_EQ(m.captureSelector, selector);
            return machinesim::CaptureImage(m);
        });
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), out.begin()));
        EXPECT_EQ(out[3000], 0xEE);
    }
}

TEST_F(CommandChannelTest, CaptureLargerThanTheCallersBufferIsRefused)
{
    // A 5000-byte image against a 4999-byte buffer is refused with -1, leaving size and buffer as
    // they were. The connection is dropped, so the following LightCycle opens a second one.
    OnMachine([](MachineState& m) { m.captureSize = 5000; });
    CIS_PARAMETERS block;
    Bytes out(4999, 0xEE);
    std::size_t size = 77;
    EXPECT_EQ(channel.CaptureCisImage(-1, block, out, size), -1);
    EXPECT_EQ(size, 77u);
    EXPECT_EQ(out.front(), 0xEE);
    EXPECT_EQ(channel.LightCycle(), 0);
    EXPECT_EQ(server.Connections(), 2) << "the refused reply closed the connection";
}

TEST_F(CommandChannelTest, SerialNumberReplies)
{
    // Each case either forces the 0x0703 reply data or, when data is empty, empties the machine's
    // serial number so the reply has no data. A 12-byte reply without a NUL gives all 12
    // characters, and an 8-bit reply is turned into UTF-8 and cut at its first NUL.
    const struct {
        Bytes data;  // empty: a reply without data
        int result;
        std::string text;
    } cases[] = {
        {{}, -1, "unchanged"},
        {{'S', 'N', '0', '0', '1', 0, 'x', 'y', 'z', 0, 0, 0}, 0, "SN001"},
        {{'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K', 'L'}, 0, "ABCDEFGHIJKL"},
        {{0xB1, 0xE0, 0xBA, 0xC5, 0, 0, 0, 0, 0, 0, 0, 0}, 0, "编号"},
        {{'S', 'N', '1'}, -1, "unchanged"},  // fewer bytes than a serial number takes
        {{0x1D, 0xFC, 0xCF, 0x1A, 'A', 'B', 'C', 'D', 0, 0, 0, 0}, -1, "unchanged"},
    };
    for (const auto& c : cases) {
        OnMachine([&](MachineState& m) {
            if (c.data.empty())
                m.serialNumber.clear();
            else
                m.forcedData[0x0703] = c.data;
        });
        std::string text = "unchanged";
        EXPECT_EQ(channel.ReadSerialNumber(text), c.result);
        EXPECT_EQ(text, c.text);
        // Forced data is cleared after each case. The serial number emptied by the first case
        // stays empty, and the later cases don't rely on it because they all force data.
        OnMachine([](MachineState& m) { m.forcedData.clear(); });
    }
    // None of these replies, refused or not, costs the connection.
    EXPECT_EQ(server.Connections(), 1);
}

TEST_F(CommandChannelTest, SettingsWriteReturnsTheMachinesStatusWord)
{
    MACHINE_SETTINGS block;
    for (const std::uint32_t status : {1u, 2u, 3u, 7u}) {
        OnMachine([&](MachineState& m) { m.forcedStatus[0x0708] = status; });
        // The machine's status word becomes the result, so 1, 2, 3 and 7 come back unchanged.
        EXPECT_EQ(channel.WriteSettingsBlock(block), static_cast<int>(status));
    }
}

// A list block as the machine might send it, sealed or not.
Bytes ListBlock(std::uint32_t version, std::uint32_t count, std::uint32_t sizeField, std::size_t entries,
                bool sealed = true)
{
    // Count, size field and number of entries are set independently, so a block can contradict
    // itself. When sealed, the first 16 bytes hold the MD5 of everything after them.
    Bytes block(sizeof(SERIAL_LIST_HEAD) + 16 * entries, 0);
    SERIAL_LIST_HEAD head;
    head.version = version;
    head.count = count;
    head.size = sizeField;
    std::memcpy(block.data(), &head, sizeof head);
    for (std::size_t i = 0; i < entries; ++i)
        std::memset(block.data() + sizeof head + 16 * i, 'A' + static_cast<int>(i), 16);  // no NUL at all
    if (sealed)
        Md5Digest(std::span<std::uint8_t, 16>(block.data(), 16), block.data() + 16, block.size() - 16);
    return block;
}

TEST_F(CommandChannelTest, BlacklistRepliesThatAreRefused)
{
    const struct {
        const char* name;
        Bytes block;
        int result;
    } cases[] = {
        {"digest", ListBlock(3, 2, 128 + 32, 2, false), -2},
        {"version 2", ListBlock(2, 2, 128 + 32, 2), -3},
        {"size word", ListBlock(3, 2, 128 + 48, 2), -4},
        {"count beyond the reply", ListBlock(3, 100000, 128 + 16 * 100000, 2), -4},
        {"count wraps the size", ListBlock(3, 0x10000000, 128, 2), -4},
        {"shorter than a head", Bytes(40, 0), -4},
    };
    // Every refusal must leave list and count as they were. In the wrapping case, 0x10000000 * 16
    // = 0x100000000, which is 0 in 32 bits, so 128 + 0 would match the size field if the size were
    // computed in 32 bits; the channel must still refuse it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OnMachine([&](MachineState& m) { m.forcedData[0x070C] = c.block; });
        std::vector<std::string> list{"kept"};
        int count = 99;
        EXPECT_EQ(channel.ReadBlacklist(list, count), c.result);
        EXPECT_EQ(list, std::vector<std::string>{"kept"});
        EXPECT_EQ(count, 99);
    }
    // An entry that fills its 16 bytes is cut to 15 characters.
    OnMachine([&](MachineState& m) { m.forcedData[0x070C] = ListBlock(3, 2, 128 + 32, 2); });
    std::vector<std::string> list;
    int count = 0;
    ASSERT_EQ(channel.ReadBlacklist(list, count), 0);
    EXPECT_EQ(list, (std::vector<std::string>{std::string(15, 'A'), std::string(15, 'B')}));
}

TEST_F(CommandChannelTest, BlacklistEntryThatDoesNotFitSendsNothing)
{
    // 16 ASCII characters, and 8 characters whose 8-bit form takes 16 bytes, both need a full
    // 16-byte slot, and the emoji has no 8-bit form. Each of these fails the whole write with -2
    // before any frame is sent.
    const std::vector<std::vector<std::string>> lists = {
        {"OK1", "1234567890123456"},
        {"冠字号八个字符号"},  // 8 characters, 16 bytes of 8-bit text
        {"\xF0\x9F\x98\x80"},   // no 8-bit form
    };
    for (const auto& list : lists) {
        EXPECT_EQ(channel.WriteBlacklist(list), -2);
        EXPECT_TRUE(server.Received().empty());
    }
    // An empty list is accepted without sending a frame.
    EXPECT_EQ(channel.WriteBlacklist({}), 0);
    EXPECT_TRUE(server.Received().empty());
    // The mutex was released: another thread gets through at once.
    auto other = std::async(std::launch::async, [this] { return channel.LightCycle(); });
    ASSERT_EQ(other.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(other.get(), 0);
}

// Each injected fault ends with the request's own result; where the
// connection broke, the next request connects again.
TEST_F(CommandChannelTest, FaultsEndWithTheRequestsResult)
{
    const std::array<std::uint8_t, 8> image{1, 2, 3, 4, 5, 6, 7, 8};
    // closes says whether the fault costs the connection, which shows as one more accepted
    // connection after the follow-up LightCycle. DSP image requests fail with -3 and FPGA image
    // requests with -6. A negative machine status gives -2 for requests that return the status but
    // 0 for LightCycle. A bad blacklist digest gives -2 and keeps the connection.
    const struct {
        const char* name;
        CommandFault fault;
        std::function<int(CCommandChannel&)> request;
        int result;
        bool closes;
    } cases[] = {
        {"late reply", CommandFault::LateReply,
         [](CCommandChannel& c) { std::string t; return c.ReadSerialNumber(t); }, -1, true},
        {"wrong magic", CommandFault::WrongMagic, [](CCommandChannel& c) { return c.LightCycle(); }, -1, true},
        {"head cut short", CommandFault::CutShort,
         [](CCommandChannel& c) { MACHINE_STATE s; return c.ReadMachineState(s); }, -1, true},
        {"length too large", CommandFault::LengthTooLarge,
         [](CCommandChannel& c) { DEVICE_STATUS s; return c.ReadDeviceStatus(s); }, -1, true},
        {"length too large, no data expected", CommandFault::LengthTooLarge,
         [](CCommandChannel& c) { return c.SaveToFlash(); }, -1, true},
        {"dropped mid-reply", CommandFault::DropMidReply,
         [](CCommandChannel& c) { MACHINE_SETTINGS s; return c.ReadSettingsBlock(s); }, -1, true},
        {"DSP image, dropped", CommandFault::DropMidReply, [&](CCommandChannel& c) { return c.SendDspImage(image); },
         -3, true},
        {"old DSP image, cut", CommandFault::CutShort, [&](CCommandChannel& c) { return c.SendOldDspImage(image); },
         -3, true},
        {"FPGA image, wrong magic", CommandFault::WrongMagic,
         [&](CCommandChannel& c) { return c.SendFpgaImage(image); }, -6, true},
        {"old FPGA image, dropped", CommandFault::DropMidReply,
         [&](CCommandChannel& c) { return c.SendOldFpgaImage(image); }, -6, true},
        {"DSP image, negative status", CommandFault::NegativeStatus,
         [&](CCommandChannel& c) { return c.SendDspImage(image); }, -2, false},
        {"settings, negative status", CommandFault::NegativeStatus,
         [](CCommandChannel& c) { return c.WriteSettingsBlock(MACHINE_SETTINGS{}); }, -2, false},
        {"status-only request, negative status", CommandFault::NegativeStatus,
         [](CCommandChannel& c) { return c.LightCycle(); }, 0, false},
        {"blacklist, bad digest", CommandFault::BadDigest,
         [](CCommandChannel& c) { std::vector<std::string> l; int n = 0; return c.ReadBlacklist(l, n); }, -2, false},
    };
    server.SetReplyDelay(1500ms);
    // This first request opens the connection, so each case starts on a link that is already up,
    // and a reconnect counts as exactly one more connection.
    ASSERT_EQ(channel.LightCycle(), 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.InjectFault(c.fault);
        const int connections = server.Connections();
        EXPECT_EQ(c.request(channel), c.result);
        EXPECT_EQ(channel.LightCycle(), 0);
        EXPECT_EQ(server.Connections(), connections + (c.closes ? 1 : 0));
    }
}

TEST_F(CommandChannelTest, RefusedConnectionFailsAndTheNextRequestConnects)
{
    // While connections are refused, each request fails with its own code: -1, -3 for the DSP
    // image and -6 for the FPGA image. No connection is counted until refusing stops.
    server.SetRefusing(true);
    EXPECT_EQ(channel.LightCycle(), -1);
    EXPECT_EQ(channel.SendDspImage(Bytes(10)), -3);
    EXPECT_EQ(channel.SendFpgaImage(Bytes(10)), -6);
    server.SetRefusing(false);
    EXPECT_EQ(channel.LightCycle(), 0);
    EXPECT_EQ(server.Connections(), 1);
}

TEST_F(CommandChannelTest, ClosingTheConnectionWakesARunningRequest)
{
    server.SetReplyDelay(30s);
    // The late-reply fault is limited to code 0x0F05, so only TapeLearning's reply is held back,
    // here by 30 s.
    server.InjectFault(CommandFault::LateReply, 0x0F05);
    auto learning = std::async(std::launch::async, [this] {
        std::array<std::uint32_t, 5> words{};
        return channel.TapeLearning(words);  // waits up to 120 s for its reply
    });
    // Waiting until the server holds the request makes the close land on a request that is already
    // waiting for its reply.
    ASSERT_TRUE(WaitFor([&] { return !server.Received().empty(); }));
    channel.CloseConnection();
    // CloseConnection from this thread must wake the waiting request long before its reply
    // arrives, ending it with -1.
    ASSERT_EQ(learning.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(learning.get(), -1);
    EXPECT_FALSE(channel.IsConnected());
}

TEST_F(CommandChannelTest, ClosingAnIdleConnectionLetsTheNextRequestConnect)
{
    std::vector<bool> states;
    channel.SetStateCallback([&](bool connected) { states.push_back(connected); });
    ASSERT_EQ(channel.LightCycle(), 0);
    channel.CloseConnection();
    // Closing reports false once, and the next request connects again, giving two accepted
    // connections.
    EXPECT_EQ(states, std::vector<bool>{false});
    EXPECT_EQ(channel.LightCycle(), 0);
    EXPECT_EQ(server.Connections(), 2);
}

// A long request (120 s) whose machine goes away in mid-reply fails as soon
// as the connection is gone, not when its time is up.
TEST_F(CommandChannelTest, DroppedReplyEndsALongRequestAtOnce)
{
    // The fault is limited to 0x0F06, AdaptiveLearning's code. The 20 s bound is far below that
    // request's 120 s wait.
    server.InjectFault(CommandFault::DropMidReply, 0x0F06);
    auto learning = std::async(std::launch::async, [this] {
        std::array<std::uint8_t, 36> out{};
        return channel.AdaptiveLearning(out);
    });
    ASSERT_EQ(learning.wait_for(20s), std::future_status::ready);
    EXPECT_EQ(learning.get(), -1);
}

// Keep-alive and link state as the machine goes away and comes back.
class KeepAliveTest : public CommandChannelTest {
protected:
    KeepAliveTest()
    {
        // The callback is also run by the monitor thread, so the recorded states are guarded by
        // m_StatesLock.
        channel.SetStateCallback([this](bool connected) {
            std::lock_guard lock(m_StatesLock);
            m_States.push_back(connected);
        });
    }

    // Stop runs in the destructor body, so the monitor is stopped while the members its callback
    // touches still exist.
    ~KeepAliveTest() override { channel.Stop(); }

    bool LastState()
    {
        std::lock_guard lock(m_StatesLock);
        // An empty record counts as disconnected.
        return !m_States.empty() && m_States.back();
    }

    std::size_t StateCount()
    {
        std::lock_guard lock(m_StatesLock);
        return m_States.size();
    }

    int KeepAlives() const
    {
        int count = 0;
        // Keep-alives are counted as received frames with code 0x0502, the same code SendStatus
        // uses.
        for (const auto& frame : server.Received())
            count += frame.header.code == 0x0502 ? 1 : 0;
        return count;
    }

private:
    std::mutex m_StatesLock;
    std::vector<bool> m_States;
};

TEST_F(KeepAliveTest, FollowsAMachineThatDropsAndComesBack)
{
    DATA_REQUEST request;
    request.firstSideTypes[0] = 0x0B05;
    request.count = 1;
    // The data request set before Start is what the keep-alive sends, so the machine must hold it
    // once the link is up.
    channel.SetDataRequest(request);
    channel.Start();
    ASSERT_TRUE(WaitFor([&] { return channel.IsConnected() && LastState(); }));
    EXPECT_EQ(OnMachine([](MachineState& m) { return AsBytes(m.dataRequest); }), AsBytes(request));

    // Refusing new connections must bring the link down and report false. Accepting them again
    // must bring it back up, on at least a second connection.
    server.SetRefusing(true);
    ASSERT_TRUE(WaitFor([&] { return !channel.IsConnected() && !LastState(); }));
    server.SetRefusing(false);
    ASSERT_TRUE(WaitFor([&] { return channel.IsConnected() && LastState(); }));
    EXPECT_GE(server.Connections(), 2);

    channel.Stop();
    EXPECT_FALSE(channel.IsConnected());
    EXPECT_FALSE(LastState()) << "the monitor says false when it ends";
}

TEST_F(KeepAliveTest, PausedKeepAliveSendsNothing)
{
    channel.Start();
    ASSERT_TRUE(WaitFor([&] { return KeepAlives() >= 1; }));
    channel.SetKeepAlivePaused(true);
    std::this_thread::sleep_for(1200ms);  // lets a keep-alive already under way finish
    const int before = KeepAlives();
    // No new keep-alive may appear during 2.5 s of pause, and unpausing must resume them.
    std::this_thread::sleep_for(2500ms);
    EXPECT_EQ(KeepAlives(), before);
    channel.SetKeepAlivePaused(false);
    ASSERT_TRUE(WaitFor([&] { return KeepAlives() > before; }));
}

TEST_F(KeepAliveTest, NoNetworkMeansFalseOftenAndNothingSent)
{
    std::atomic<bool> networkUp{false};
    channel.SetNetworkProbe([&] { return networkUp.load(); });
    channel.Start();
    // While the probe reports no network, the monitor keeps reporting false, here at least 20
    // times, and sends no keep-alive.
    ASSERT_TRUE(WaitFor([&] { return StateCount() >= 20; }));
    EXPECT_FALSE(LastState());
    EXPECT_TRUE(channel.IsNetworkDown());
    EXPECT_EQ(KeepAlives(), 0);

    networkUp = true;
    ASSERT_TRUE(WaitFor([&] { return channel.IsConnected() && LastState(); }));
    EXPECT_FALSE(channel.IsNetworkDown());
}

TEST(NetworkProbe, LoopbackCountsOnlyForALoopbackMachine)
{
    EXPECT_TRUE(IsNetworkAlive("127.0.0.1"));
    EXPECT_TRUE(IsNetworkAlive("::1"));
    for (const char* address : {"127.0.0.1", "127.1.2.3", "::1"})
        EXPECT_TRUE(IsLoopbackAddress(address)) << address;
    for (const char* address : {"10.0.0.1", "128.0.0.1", "::2", "", "localhost"})
        EXPECT_FALSE(IsLoopbackAddress(address)) << address;
}

}  // namespace
}  // namespace ostrevan
