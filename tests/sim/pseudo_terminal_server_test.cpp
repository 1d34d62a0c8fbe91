// The pseudo-terminal both chip simulators are served on, and the LPC2000
// boot ROM on it: what a client writes reaches the peer and back, a new
// client is told apart from a second one, and stopping never waits for a
// client that does not read.

#include "IspPtyServer.h"
#include "PseudoTerminalServer.h"
#include "SlavePort.h"

#include "HangGuard.h"
#include "WaitFor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace {

using simtest::Bytes;
using simtest::SlavePort;
using testsupport::WaitFor;
using namespace std::chrono_literals;

TEST(PseudoTerminalServer, WhatTheClientWritesReachesThePeerAndItsAnswerTheClient)
{
    simpty::PseudoTerminalServer* server = nullptr;
    simpty::PseudoTerminalServer pty({.received =
                                          [&server](std::span<const std::uint8_t> bytes) {
                                              Bytes answer(bytes.rbegin(), bytes.rend());
                                              server->Transmit(answer);
                                          },
                                      .firstClientOpened = {},
                                      .woke = {},
                                      .wantsQuickWakes = {}});
    server = &pty;
    pty.Start();
    ASSERT_EQ(pty.SlavePath().rfind("/dev/pts/", 0), 0u) << pty.SlavePath();
    SlavePort port(pty.SlavePath());
    port.Send({1, 2, 3});
    EXPECT_EQ(port.Receive(3), (Bytes{3, 2, 1}));
}

TEST(PseudoTerminalServer, OnlyAClientThatFindsTheLineFreeCountsAsNew)
{
    std::atomic<int> newClients{0};
    std::atomic<int> wakes{0};
    simpty::PseudoTerminalServer pty({.received = {},
                                      .firstClientOpened = [&newClients] { ++newClients; },
                                      .woke = [&wakes] { ++wakes; },
                                      .wantsQuickWakes = {}});
    pty.Start();
    {
        SlavePort first(pty.SlavePath());
        ASSERT_TRUE(WaitFor([&] { return newClients == 1; }));
        SlavePort second(pty.SlavePath());
        std::this_thread::sleep_for(100ms);
        EXPECT_EQ(newClients, 1);
    }
    // The two closes come as one event when the server has not read the
    // first; the line seen free must count, not the events. The server looks
    // at the line each time it wakes: the second wake from now began after
    // the closes, and by the third it has dealt with what it saw.
    const int closedAt = wakes;
    ASSERT_TRUE(WaitFor([&] { return wakes >= closedAt + 3; }, 60s));
    SlavePort again(pty.SlavePath());
    EXPECT_TRUE(WaitFor([&] { return newClients == 2; }));
}

TEST(PseudoTerminalServer, StoppingDoesNotWaitForAClientThatDoesNotRead)
{
    simpty::PseudoTerminalServer* server = nullptr;
    std::atomic<bool> transmitting{false};
    simpty::PseudoTerminalServer pty({.received =
                                          [&](std::span<const std::uint8_t>) {
                                              transmitting = true;
                                              server->Transmit(Bytes(1 << 20, 0x55));
                                          },
                                      .firstClientOpened = {},
                                      .woke = {},
                                      .wantsQuickWakes = {}});
    server = &pty;
    pty.Start();
    SlavePort port(pty.SlavePath());
    port.Send({0});
    ASSERT_TRUE(WaitFor([&] { return transmitting.load(); }));
    testsupport::HangGuard guard(10s, "stopping while the client does not read");
    pty.Stop();
    EXPECT_FALSE(pty.Running());
}

// The boot ROM's whole answer, however long a busy machine keeps the server
// from it.
std::string Ask(SlavePort& port, const std::string& text, std::size_t answerLength)
{
    port.Send(Bytes(text.begin(), text.end()));
    const Bytes answer = port.Receive(answerLength, 30s);
    return {answer.begin(), answer.end()};
}

TEST(IspPtyServer, EachNewClientFindsAFreshBootRomUnlessToldOtherwise)
{
    for (const bool resetOnReopen : {true, false}) {
        SCOPED_TRACE(resetOnReopen ? "reset on reopen" : "no reset on reopen");
        lpc2000sim::IspPtyServer server(lpc2000sim::IspTarget(*lpc2000sim::FindPart("LPC2129")), resetOnReopen);
        server.Start();
        {
            SlavePort port(server.SlavePath());
            ASSERT_EQ(Ask(port, "?", 14), "Synchronized\r\n");
            ASSERT_EQ(Ask(port, "Synchronized\r\n", 18), "Synchronized\r\nOK\r\n");
        }
        SlavePort port(server.SlavePath());
        // A fresh boot ROM lets the crystal line pass and answers the "?";
        // one past its synchronisation takes the crystal line. Either way
        // something comes back: nothing is read from a silence.
        EXPECT_EQ(Ask(port, "12000\r\n?", 1), resetOnReopen ? "S" : "1");
    }
}

}  // namespace
