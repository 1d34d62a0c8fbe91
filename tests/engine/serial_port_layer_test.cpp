// The port layer on a real terminal device: a pseudo-terminal whose slave the
// engine opens, with the test at the master end and the kernel's view of the
// slave's settings as the judge.

#include "EngineFakes.h"
#include "PtyTermios.h"
#include "TermiosLineSettings.h"
#include "TermiosSerialPort.h"
#include "rscom.h"

#include "PtyPair.h"
#include "WaitFor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <sys/ioctl.h>
#include <thread>

namespace brimvo::test {
namespace {

using testsupport::PtyPair;

// Uses a real pseudo-terminal instead of the scripted port. The engine opens the slave by name,
// and the test reads the kernel's settings and sends bytes through the master.
class SerialPortLayerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        engine->SetHost(&host);
        engine->PortName = pty.SlaveName();
    }

    // Sends from the far end and waits (bounded) until the bytes wait at the
    // open port: the kernel passes them on in its own time, later on a busy
    // machine than a read with a short time-out waits.
    void Arrive(const Bytes& bytes)
    {
        // Counts what is already queued first, so the wait ends only once the newly sent bytes are
        // all readable as well.
        int before = 0;
        ASSERT_EQ(ioctl(engine->PortHandle, FIONREAD, &before), 0);
        pty.Send(bytes);
        const auto held = [&] {
            int now = 0;
            return ioctl(engine->PortHandle, FIONREAD, &now) == 0
                   && now >= before + static_cast<int>(bytes.size());
        };
        ASSERT_TRUE(testsupport::WaitFor(held)) << "the bytes never reached the port";
    }

    PtyPair pty;
    RecordingHost host;
    // Built without a port or clock, unlike the fake-based tests, so the engine works on the real
    // device.
    std::unique_ptr<rscom> engine = std::make_unique<rscom>();
};

struct FrameCase {
    std::int32_t baud;
    SerialParity parity;
    SerialStopBits stopBits;
};

TEST_F(SerialPortLayerTest, OpenAppliesAnyBaudAndTheFrameFormat)
{
    const FrameCase cases[] = {
        {230400, SerialParity::Even, SerialStopBits::One},   // 8E1
        {115200, SerialParity::None, SerialStopBits::One},   // 8N1
        {76800, SerialParity::None, SerialStopBits::Two},    // 8N2, not a standard rate
        {1250000, SerialParity::None, SerialStopBits::One},  // the engine's default
        {19200, SerialParity::Odd, SerialStopBits::One},
    };
    // Each case opens, reads the slave's settings through the master, and closes again, so every
    // case starts from a closed port.
    for (const FrameCase& c : cases) {
        SCOPED_TRACE(c.baud);
        engine->LineSettings.Parity = c.parity;
        engine->LineSettings.StopBits = c.stopBits;
        ASSERT_EQ(engine->Link().OpenPort(c.baud), 0);
        EXPECT_GE(engine->PortHandle, 0);
        const SlaveLineState state = ReadSlaveLineState(pty.Master());
        EXPECT_EQ(state.outputSpeed, static_cast<std::uint32_t>(c.baud));
        EXPECT_EQ(state.inputSpeed, static_cast<std::uint32_t>(c.baud));
        // A pseudo-terminal keeps 8 bits without parity whatever it is
        // told (the mission tests check that even parity is asked for); odd
        // parity would show here.
        EXPECT_EQ(state.dataBits, 8);
        // Only odd parity shows on a pseudo-terminal, so this checks just that the parity bits are
        // not garbled.
        EXPECT_EQ(state.oddParity, c.parity == SerialParity::Odd);
        EXPECT_EQ(state.twoStopBits, c.stopBits == SerialStopBits::Two);
        EXPECT_FALSE(state.parityCheck);
        EXPECT_FALSE(state.hangUpOnClose);
        EXPECT_FALSE(state.hardwareFlowControl);
        EXPECT_FALSE(state.softwareFlowControl);
        EXPECT_FALSE(state.canonicalOrEcho);
        EXPECT_FALSE(state.outputProcessing);
        engine->Link().ClosePort();
        EXPECT_EQ(engine->PortHandle, -1);
    }
}

TEST_F(SerialPortLayerTest, SetBaudChangesOnlyTheBaud)
{
    engine->LineSettings.StopBits = SerialStopBits::Two;
    ASSERT_EQ(engine->Link().OpenPort(115200), 0);
    // Only the device speed changes. The stop bits and raw mode stay, and LineSettings.BaudRate
    // still holds the 115200 from OpenPort.
    ASSERT_EQ(engine->Link().SetBaud(1200), 0);
    const SlaveLineState state = ReadSlaveLineState(pty.Master());
    EXPECT_EQ(state.outputSpeed, 1200u);
    EXPECT_TRUE(state.twoStopBits);
    EXPECT_FALSE(state.canonicalOrEcho);
    EXPECT_EQ(engine->LineSettings.BaudRate, 115200u);
}

TEST_F(SerialPortLayerTest, SetBaudOpensThePortWhenNoneIsOpen)
{
    // With no port open, SetBaud opens one at the given rate.
    ASSERT_EQ(engine->Link().SetBaud(9600), 0);
    EXPECT_GE(engine->PortHandle, 0);
    EXPECT_EQ(ReadSlaveLineState(pty.Master()).outputSpeed, 9600u);
}

TEST_F(SerialPortLayerTest, APortInUseIsRefusedUntilItIsClosed)
{
    ASSERT_EQ(engine->Link().OpenPort(115200), 0);
    auto other = std::make_unique<rscom>();
    other->PortName = pty.SlaveName();
    // A second engine is refused while the first holds the device, and becomes able to open it
    // once the first closes.
    EXPECT_EQ(other->Link().OpenPort(115200), -1);
    EXPECT_EQ(other->PortErrorText, "No This comport Or In using!");
    EXPECT_EQ(other->PortHandle, -1);
    engine->Link().ClosePort();
    EXPECT_EQ(other->Link().OpenPort(115200), 0);
}

TEST_F(SerialPortLayerTest, MissingOrNonSerialDevicesAreRefused)
{
    // ptmx is a terminal device too, but no port: each open makes a new pseudo-terminal.
    for (const std::string name : {"no-such-serial-adapter-with-a-long-name", "null", "ptmx", "tty"}) {
        SCOPED_TRACE(name);
        engine->PortName = name;
        EXPECT_EQ(engine->Link().OpenPort(115200), -1);
        EXPECT_EQ(engine->PortErrorText, "No This comport Or In using!");
        EXPECT_EQ(engine->PortHandle, -1);
        EXPECT_EQ(engine->ReportText, "OpenPort:" + name);
    }
}

// Without the kernel's driver table any terminal still opens; other
// character devices are still refused.
TEST_F(SerialPortLayerTest, WithoutTheDriverTableTerminalsStillOpen)
{
    // A driver-table path that does not exist: terminal devices are still accepted, while
    // /dev/null is still refused and leaves no handle.
    TermiosSerialPort port("/nonexistent/tty/drivers");
    EXPECT_TRUE(port.Open("/dev/" + pty.SlaveName()));
    port.Close();
    EXPECT_FALSE(port.Open("/dev/null"));
    EXPECT_EQ(port.Handle(), -1);
}

struct BaudCase {
    std::uint32_t requested;
    std::uint32_t actual;
    bool closeEnough;
};

TEST(BaudCloseEnough, AcceptsAPortWithinTwoPercentOfTheRequest)
{
    // Two percent of 115200 is 2304, so 117504 and 112896 are the last accepted rates on either
    // side and one step beyond is refused. 9792 is exactly 9600 × 1.02, an actual rate of 0 never
    // passes, and 1 at 1 passes.
    const BaudCase cases[] = {
        {115200, 115200, true}, {115200, 117504, true},  {115200, 117505, false}, {115200, 112896, true},
        {115200, 112895, false}, {9600, 9792, true},     {1250000, 1000000, false}, {4000000, 0, false},
        {1, 1, true},
    };
    for (const BaudCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.requested) + " at " + std::to_string(c.actual));
        EXPECT_EQ(BaudCloseEnough(c.requested, c.actual), c.closeEnough);
    }
}

TEST_F(SerialPortLayerTest, RefusedSettingsCloseThePortAgain)
{
    // A baud of 0 is refused at the settings stage (−2), and the port is closed again, which the
    // second engine's successful open confirms.
    EXPECT_EQ(engine->Link().OpenPort(0), -2);
    EXPECT_EQ(engine->PortErrorText, "Not Support Setting(bps/byte size etc)!");
    EXPECT_EQ(engine->PortHandle, -1);
    auto other = std::make_unique<rscom>();
    other->PortName = pty.SlaveName();
    EXPECT_EQ(other->Link().OpenPort(115200), 0);
}

TEST_F(SerialPortLayerTest, ReadBytesKeepsWhatArrivedBeforeTheTimeOut)
{
    ASSERT_EQ(engine->Link().OpenPort(115200), 0);
    Arrive({1, 2, 3});
    // The arguments are buffer, time-out in ms, then byte count. Only 3 of the 5 bytes come, so
    // the read fails but keeps those 3 in the buffer and in LastReadCount.
    EXPECT_FALSE(engine->Link().ReadBytes(engine->ReceiveBuffer, 100, 5));
    EXPECT_EQ(engine->LastReadCount, 3);
    EXPECT_EQ(Bytes(engine->ReceiveBuffer.begin(), engine->ReceiveBuffer.begin() + 3), (Bytes{1, 2, 3}));
}

TEST_F(SerialPortLayerTest, EachChunkOfAReadWaitsForItsFirstByte)
{
    ASSERT_EQ(engine->Link().OpenPort(115200), 0);
    // Two bytes are there at once and the other three come 60 ms later, so the read must wait
    // again for its second chunk.
    pty.Send({1, 2});
    std::thread late([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        pty.Send({3, 4, 5});
    });
    // Each chunk's wait is generous: the late bytes come when a busy machine
    // gets round to them.
    const bool ok = engine->Link().ReadBytes(engine->ReceiveBuffer, 30000, 5);
    late.join();
    EXPECT_TRUE(ok);
    EXPECT_EQ(Bytes(engine->ReceiveBuffer.begin(), engine->ReceiveBuffer.begin() + 5), (Bytes{1, 2, 3, 4, 5}));
}

TEST_F(SerialPortLayerTest, ReadByteWaitsItsTimeOutAndNoLonger)
{
    ASSERT_EQ(engine->Link().OpenPort(115200), 0);
    std::uint8_t byte = 0;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(engine->Link().ReadByte(byte, 80));
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, std::chrono::milliseconds(75));
    // Well below the port's default of 2 s, with room for a loaded machine.
    EXPECT_LT(waited, std::chrono::milliseconds(1500));
    Arrive({0x79});
    EXPECT_TRUE(engine->Link().ReadByte(byte, 80));
    EXPECT_EQ(byte, 0x79);
}

TEST_F(SerialPortLayerTest, ReadBytesNeverWritesPastItsBuffer)
{
    ASSERT_EQ(engine->Link().OpenPort(115200), 0);
    std::array<std::uint8_t, 4> small{};
    pty.Send({1, 2, 3, 4, 5, 6});
    // Six bytes asked for a four-byte buffer: the read fails and leaves the buffer all zero.
    EXPECT_FALSE(engine->Link().ReadBytes(small, 50, 6));
    EXPECT_EQ(small, (std::array<std::uint8_t, 4>{}));
}

TEST_F(SerialPortLayerTest, ExpectTextComparesExactlyTheTextsBytes)
{
    ASSERT_EQ(engine->Link().OpenPort(115200), 0);
    Arrive({'O', 'K', '\r', '\n'});
    // An exact match succeeds.
    EXPECT_TRUE(engine->Link().ExpectText("OK\r\n", 100));
    Arrive({'O', 'k', '\r', '\n'});
    // A difference in one letter's case fails.
    EXPECT_FALSE(engine->Link().ExpectText("OK\r\n", 100));
    Arrive({'1', '2'});
    // Fewer bytes than the text fails once the time-out passes.
    EXPECT_FALSE(engine->Link().ExpectText("123", 50));
}

TEST_F(SerialPortLayerTest, ExpectTextOf256CharactersFailsWithoutReading)
{
    ASSERT_EQ(engine->Link().OpenPort(115200), 0);
    Arrive({'A', 'B'});
    EXPECT_FALSE(engine->Link().ExpectText(std::string(256, 'A'), 50));
    // The long text fails without consuming anything, so the queued "AB" still matches afterwards.
    EXPECT_TRUE(engine->Link().ExpectText("AB", 50));
}

TEST_F(SerialPortLayerTest, WritesArriveWholeAndInOrder)
{
    ASSERT_EQ(engine->Link().OpenPort(115200), 0);
    Bytes block(3000);
    // i × 7 truncated to a byte gives a pattern that shows any dropped or reordered byte.
    for (std::size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<std::uint8_t>(i * 7);
    Bytes received;
    // Reads concurrently so the master drains while the 3005 bytes are written, and expects
    // exactly that many.
    std::thread reader([&] { received = pty.Receive(block.size() + 4 + 1, 30000); });
    EXPECT_TRUE(engine->Link().WriteBytes(block));
    EXPECT_TRUE(engine->Link().WriteText("SYNC"));
    EXPECT_TRUE(engine->Link().WriteByte(0x7F));
    reader.join();
    Bytes expected = block;
    expected.insert(expected.end(), {'S', 'Y', 'N', 'C', 0x7F});
    EXPECT_EQ(received, expected);
}

TEST_F(SerialPortLayerTest, PurgeDropsWhatWasReceived)
{
    ASSERT_EQ(engine->Link().OpenPort(115200), 0);
    Arrive({9, 9, 9});
    // Bytes already queued at the port are dropped, so the next read times out.
    engine->Link().PurgePort();
    std::uint8_t byte = 0;
    EXPECT_FALSE(engine->Link().ReadByte(byte, 30));
}

TEST_F(SerialPortLayerTest, LineOperationsOnADeviceWithoutLinesAreHarmless)
{
    ASSERT_EQ(engine->Link().OpenPort(115200), 0);
    // A pseudo-terminal has no modem lines, yet the calls still update the recorded levels (DTR
    // ends cleared, RTS set) and leave the port usable.
    engine->Link().SetDtr();
    engine->Link().SetRts();
    engine->Link().ClearDtr();
    EXPECT_EQ(engine->DtrLevel, 0);
    EXPECT_EQ(engine->RtsLevel, 1);
    Arrive({0x42});
    std::uint8_t byte = 0;
    EXPECT_TRUE(engine->Link().ReadByte(byte, 100));
}

TEST_F(SerialPortLayerTest, ReadsFailAtOnceWhenTheFarEndIsGone)
{
    auto gone = std::make_unique<PtyPair>();
    engine->PortName = gone->SlaveName();
    ASSERT_EQ(engine->Link().OpenPort(115200), 0);
    // Destroying the pair closes the master end while the engine still holds the slave.
    gone.reset();
    std::uint8_t byte = 0;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(engine->Link().ReadByte(byte, 2000));
    EXPECT_FALSE(engine->Link().ReadBytes(engine->ReceiveBuffer, 2000, 4));
    // Sooner than either time-out alone.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2000));
}

}  // namespace
}  // namespace brimvo::test
