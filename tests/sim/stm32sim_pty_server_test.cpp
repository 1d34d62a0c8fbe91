// The boot loader served on a pseudo-terminal, driven through the slave the
// way a serial client does it.

#include "Bootloader.h"
#include "LineSettings.h"
#include "PtyServer.h"
#include "SlavePort.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <termios.h>
#include <vector>

namespace stm32sim {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Port = simtest::SlavePort;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const Bytes kGetId{0x02, 0xFD};
const Bytes kGetIdAnswer{0x79, 0x01, 0x04, 0x10, 0x79};
const Bytes kGoFlash{0x21, 0xDE, 0x08, 0x00, 0x00, 0x00, 0x08};

TEST(PtyServer, ServesTheLoaderOnTheSlave)
{
    PtyServer server;
    server.Start();
    ASSERT_EQ(server.SlavePath().rfind("/dev/pts/", 0), 0u) << server.SlavePath();
    Port port(server.SlavePath());
    port.Send({0x7F});
    EXPECT_EQ(port.Receive(1), Bytes{0x79});
    port.Send(kGetId);
    EXPECT_EQ(port.Receive(5), kGetIdAnswer);
    // The chip can be inspected and changed while it is served.
    server.WithBootloader([](Bootloader& b) { b.Memory().Poke(kFlashBase, Bytes{0xC3}); });
    port.Send({0x11, 0xEE, 0x08, 0x00, 0x00, 0x00, 0x08, 0x00, 0xFF});
    EXPECT_EQ(port.Receive(4), (Bytes{0x79, 0x79, 0x79, 0xC3}));
}

TEST(PtyServer, EachNewClientFindsAFreshBootLoader)
{
    PtyServer server;
    server.Start();
    for (int run = 0; run < 3; ++run) {
        Port port(server.SlavePath());
        port.Send({0x7F});
        ASSERT_EQ(port.Receive(1), Bytes{0x79}) << "run " << run;
        port.Send(kGoFlash);
        ASSERT_EQ(port.Receive(2), (Bytes{0x79, 0x79}));
        port.Send(kGetId);
        EXPECT_TRUE(port.Receive(1, 100ms).empty());  // the application runs now
    }
    EXPECT_EQ(server.WithBootloader([](Bootloader& b) { return b.GoAddress(); }), kFlashBase);
}

TEST(PtyServer, SecondClientDoesNotResetTheChip)
{
    PtyServer server;
    server.Start();
    Port first(server.SlavePath());
    first.Send({0x7F});
    ASSERT_EQ(first.Receive(1), Bytes{0x79});
    {
        Port second(server.SlavePath());
        second.Send(kGetId);
        EXPECT_EQ(second.Receive(5), kGetIdAnswer);
    }
    first.Send(kGetId);
    EXPECT_EQ(first.Receive(5), kGetIdAnswer);
}

TEST(PtyServer, WithoutResetOnReopenTheChipStaysWhereItWas)
{
    PtyServerOptions options;
    options.resetOnReopen = false;
    PtyServer server(Bootloader(), options);
    server.Start();
    {
        Port port(server.SlavePath());
        port.Send({0x7F});
        ASSERT_EQ(port.Receive(1), Bytes{0x79});
        port.Send(kGoFlash);
        ASSERT_EQ(port.Receive(2), (Bytes{0x79, 0x79}));
    }
    Port port(server.SlavePath());
    port.Send({0x7F});
    EXPECT_TRUE(port.Receive(1, 200ms).empty());
    server.Reset();
    port.Send({0x7F});
    EXPECT_EQ(port.Receive(1), Bytes{0x79});
}

TEST(PtyServer, LineSettingsAreReadThroughTheMaster)
{
    PtyServer server;
    server.Start();
    Port port(server.SlavePath(), B57600, true);
    // ReadLineSettings on the slave itself sees what the master sees.
    const auto line = ReadLineSettings(port.Fd());
    ASSERT_TRUE(line);
    EXPECT_EQ(line->baud, 57600u);
    EXPECT_EQ(line->bitsPerByte, 11u);  // start, 8 data, 2 stop (parity is dropped by the pty)
}

TEST(PtyServer, PacingTakesAtLeastTheWireTime)
{
    PtyServerOptions options;
    options.pace = true;
    options.bitsPerByte = 11;  // 8E1
    PtyServer server(Bootloader(), options);
    server.Start();
    Port port(server.SlavePath(), B9600);
    port.Send({0x7F});
    ASSERT_EQ(port.Receive(1), Bytes{0x79});
    // The answer can start while the request is still arriving, but its last
    // byte comes no sooner than 9 request bytes + the closing ACK + 256 data
    // bytes at 11 bits and 9600 bit/s.
    const auto start = Clock::now();
    port.Send({0x11, 0xEE, 0x08, 0x00, 0x00, 0x00, 0x08, 0xFF, 0x00});
    const Bytes answer = port.Receive(259, 5000ms);
    const auto elapsed = Clock::now() - start;
    ASSERT_EQ(answer.size(), 259u);
    EXPECT_GE(elapsed, std::chrono::microseconds((9 + 1 + 256) * 11 * 1000000LL / 9600));
    // A mass erase takes its flash time on top.
    port.Send({0x43, 0xBC});
    ASSERT_EQ(port.Receive(1), Bytes{0x79});
    const auto eraseStart = Clock::now();
    port.Send({0xFF, 0x00});
    EXPECT_EQ(port.Receive(1), Bytes{0x79});
    EXPECT_GE(Clock::now() - eraseStart, kMassEraseTime);
}

TEST(PtyServer, StopsPromptlyWithAClientAttachedAndCanBeDestroyedUnstarted)
{
    {
        PtyServer unstarted;
        EXPECT_TRUE(unstarted.SlavePath().empty());
    }
    PtyServer server;
    server.Start();
    Port port(server.SlavePath());
    port.Send({0x7F});
    ASSERT_EQ(port.Receive(1), Bytes{0x79});
    server.Stop();
    server.Stop();  // twice is harmless
    EXPECT_TRUE(port.Receive(1, 100ms).empty());
}

}  // namespace
}  // namespace stm32sim
