/*
 * Drives a CMachineLink against simulated command and data servers on loopback, checking what
 * reaches the machine, what the link reports through its message callback and how its channels
 * reconnect. The fixture collects the link's messages in a list under a mutex and points the
 * network parameters at the servers' ports. StartConnected then waits until the command channel is
 * up before a test sends requests. Tests check results by reading the simulated MachineState under
 * its lock, or by counting the frames the command server received for a given request code. Faults
 * and forced statuses are set per request code, so one connection can serve several cases.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "WaitFor.h"
#include "command_server.h"
#include "data_server.h"
#include "machine_link.h"
#include "machine_state.h"
#include "md5.h"

namespace ostrevan {
namespace {

using machinesim::CommandFault;
using machinesim::MachineState;
using namespace std::chrono_literals;

using testsupport::WaitFor;

// The states a channel reports. Shared with the callback, which a channel's
// threads may still call while a test that failed early unwinds.
class StateLog {
public:
    void Add(bool connected)
    {
        // Channel threads call Add while the test thread reads, so every access takes the lock.
        std::lock_guard lock(m_Lock);
        m_States.push_back(connected);
    }
    std::vector<bool> States()
    {
        std::lock_guard lock(m_Lock);
        // Returns a copy, so the caller can look through the states without holding the lock.
        return m_States;
    }
    void Clear()
    {
        std::lock_guard lock(m_Lock);
        m_States.clear();
    }

private:
    std::mutex m_Lock;
    std::vector<bool> m_States;
};

class MachineLinkNetworkTest : public ::testing::Test {
protected:
    // Members are built in declaration order, so machine exists before server binds to it; port 0
    // lets each server pick a free port.
    MachineLinkNetworkTest() : server(machine, "127.0.0.1", 0)
    {
        link.SetMessageCallback([this](const std::string& text) {
            std::lock_guard lock(m_Lock);
            m_Messages.push_back(text);
        });
        params.ipAddress = "127.0.0.1";
        // The ports are read only after the servers exist, which is why they are set here rather
        // than in the member initialisers.
        params.commandPort = server.Port();
        params.dataPort = dataServer.Port();
    }

    void StartConnected()
    {
        link.StartNetwork(params);
        ASSERT_TRUE(WaitFor([&] { return link.CommandChannel().IsConnected(); }));
    }

    // Counts every frame with this code received since the last ClearReceived, whatever its reply
    // was.
    int Requests(std::uint16_t code) const
    {
        int count = 0;
        for (const auto& frame : server.Received())
            count += frame.header.code == code ? 1 : 0;
        return count;
    }

    std::vector<std::string> Messages()
    {
        std::lock_guard lock(m_Lock);
        return m_Messages;
    }

    MachineState machine;
    machinesim::CommandServer server;
    machinesim::DataServer dataServer{"127.0.0.1", 0};
    NETWORK_PARAMS params;
    CMachineLink link;

private:
    std::mutex m_Lock;
    std::vector<std::string> m_Messages;
};

TEST_F(MachineLinkNetworkTest, NothingIsSentWhileNotConnected)
{
    std::array<std::uint8_t, kSettingsBodySize> body{};
    // StartNetwork was never called, so each request must fail before anything goes out, and
    // without a message.
    EXPECT_FALSE(link.SetMachineTime());
    EXPECT_FALSE(link.ReadMachineSettings(body));
    EXPECT_FALSE(link.WriteMachineSettings(MACHINE_SETTINGS{}));
    EXPECT_TRUE(server.Received().empty());
    EXPECT_TRUE(Messages().empty());
}

TEST_F(MachineLinkNetworkTest, SetsTheMachinesClockToLocalTime)
{
    StartConnected();
    // Reads the wall clock before and after the call; the machine keeps whole seconds, so its time
    // must fall inside that window.
    const std::time_t before = std::time(nullptr);
    ASSERT_TRUE(link.SetMachineTime());
    const std::time_t after = std::time(nullptr);
    std::tm set{};
    {
        std::lock_guard lock(machine.lock);
        set.tm_year = machine.clock[0] - 1900;
        set.tm_mon = machine.clock[1] - 1;
        set.tm_mday = machine.clock[2];
        set.tm_hour = machine.clock[3];
        set.tm_min = machine.clock[4];
        set.tm_sec = machine.clock[5];
    }
    // Lets mktime decide whether daylight saving applies, so a local time in summer is not shifted
    // by an hour.
    set.tm_isdst = -1;
    const std::time_t machineTime = std::mktime(&set);
    EXPECT_GE(machineTime, before);
    EXPECT_LE(machineTime, after);
}

TEST_F(MachineLinkNetworkTest, ReadsTheSettingsBody)
{
    StartConnected();
    std::array<std::uint8_t, kSettingsBodySize> body{};
    ASSERT_TRUE(link.ReadMachineSettings(body));
    std::lock_guard lock(machine.lock);
    EXPECT_EQ(body, machine.settings.body);
}

TEST_F(MachineLinkNetworkTest, SettingsDigestGetsThreeTries)
{
    StartConnected();
    // badReplies is how many digest replies come back spoiled and requests is how many 0x0707
    // frames follow; two bad replies means two retries and three frames, while 1000 means the link
    // gives up after three.
    const struct {
        const char* name;
        int badReplies;
        bool result;
        int requests;
        std::vector<std::string> messages;
    } cases[] = {
        {"one bad reply", 1, true, 2, {}},
        {"two bad replies", 2, true, 3, {}},
        {"never right", 1000, false, 3, {"读取机器设置时MD5校验失败！"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case counts its own frames, while messages are kept from case to case.
        server.ClearReceived();
        server.InjectFault(CommandFault::BadDigest, 0x0707, c.badReplies);
        std::array<std::uint8_t, kSettingsBodySize> body{};
        EXPECT_EQ(link.ReadMachineSettings(body), c.result);
        EXPECT_EQ(Requests(0x0707), c.requests);
        EXPECT_EQ(Messages(), c.messages);
        // The fault is cleared so that a leftover spoiled reply cannot leak into the next case.
        server.InjectFault(CommandFault::None);
    }
}

TEST_F(MachineLinkNetworkTest, FailedSettingsReadEndsAtOnceWithoutAMessage)
{
    StartConnected();
    server.InjectFault(CommandFault::CutShort, 0x0707);
    std::array<std::uint8_t, kSettingsBodySize> body{};
    // The 0xEE fill shows that a failed read leaves the caller's buffer untouched.
    body.fill(0xEE);
    EXPECT_FALSE(link.ReadMachineSettings(body));
    EXPECT_EQ(Requests(0x0707), 1);
    EXPECT_EQ(body[0], 0xEE);
    EXPECT_TRUE(Messages().empty());
}

TEST_F(MachineLinkNetworkTest, SettingsWriteStatusesAndTheirMessages)
{
    StartConnected();
    MACHINE_SETTINGS block;
    block.body.fill(0x31);
    const struct {
        std::uint32_t status;
        bool result;
        std::string message;
    } cases[] = {
        {0, true, ""},
        {1, false, "设置机器设置时MD5校验失败！"},
        {2, false, "设置机器设置时数据长度不符！"},
        {3, false, "设置机器设置时存储失败！"},
        {4, false, "设置机器设置时遭遇未知错误！"},
    };
    // Messages are never cleared, so the expected list grows by one for each failing status;
    // status 0 adds nothing.
    std::vector<std::string> expected;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        {
            std::lock_guard lock(machine.lock);
            machine.forcedStatus[0x0708] = c.status;
        }
        EXPECT_EQ(link.WriteMachineSettings(block), c.result);
        if (!c.message.empty())
            expected.push_back(c.message);
        EXPECT_EQ(Messages(), expected);
    }
    std::lock_guard lock(machine.lock);
    // After every status, the machine holds the body that was sent.
    EXPECT_EQ(machine.settings.body, block.body);
}

TEST_F(MachineLinkNetworkTest, FailedSettingsWriteIsSilent)
{
    StartConnected();
    server.InjectFault(CommandFault::DropMidReply, 0x0708);
    EXPECT_FALSE(link.WriteMachineSettings(MACHINE_SETTINGS{}));
    EXPECT_TRUE(Messages().empty());
}

TEST_F(MachineLinkNetworkTest, CloseNetworkReportsDownAndTheLinkComesBack)
{
    auto log = std::make_shared<StateLog>();
    link.CommandChannel().SetStateCallback([log](bool connected) { log->Add(connected); });
    StartConnected();
    // Taken before the close, so a reconnect shows up as a higher connection count.
    const int connections = server.Connections();
    log->Clear();
    link.CloseNetwork();
    {
        // A keep-alive that was under way may report before the close does.
        const std::vector<bool> states = log->States();
        EXPECT_NE(std::find(states.begin(), states.end(), false), states.end());
    }
    ASSERT_TRUE(WaitFor([&] { return server.Connections() > connections && link.CommandChannel().IsConnected(); }));

    // Starting again with another machine address moves the link there.
    MachineState other;
    machinesim::CommandServer otherServer(other, "127.0.0.1", 0);
    params.commandPort = otherServer.Port();
    // Closing first and then starting with the new port must leave the old server behind.
    link.CloseNetwork();
    link.StartNetwork(params);
    EXPECT_TRUE(WaitFor([&] { return otherServer.Connections() == 1 && link.CommandChannel().IsConnected(); }));
    // Stopped while the other machine is still there.
    link.CommandChannel().Stop();
}

// The option dialogs restart the link on a live connection: the restart must
// not carry on over the old machine's socket.
TEST_F(MachineLinkNetworkTest, RestartOnALiveLinkMovesToTheNewAddress)
{
    StartConnected();
    MachineState other;
    machinesim::CommandServer otherServer(other, "127.0.0.1", 0);
    params.commandPort = otherServer.Port();
    link.StartNetwork(params);
    EXPECT_TRUE(WaitFor([&] { return otherServer.Connections() == 1 && link.CommandChannel().IsConnected(); }));
    link.CommandChannel().Stop();
}

TEST_F(MachineLinkNetworkTest, BothChannelsStartTogetherAndCloseNetworkDropsTheDataLinkToo)
{
    auto log = std::make_shared<StateLog>();
    link.DataChannel().SetStateCallback([log](bool connected) { log->Add(connected); });
    StartConnected();
    ASSERT_TRUE(dataServer.WaitForConnections(1, 10s));
    // Waits until the last reported state is up, which means the data channel has connected.
    ASSERT_TRUE(WaitFor([&]() -> bool { return !log->States().empty() && log->States().back(); }));
    // The first state reported after this index must be the one caused by CloseNetwork.
    const std::size_t before = log->States().size();
    link.CloseNetwork();
    // Reported down at once (the receiver may already have connected again
    // after that).
    const std::vector<bool> states = log->States();
    ASSERT_GT(states.size(), before);
    EXPECT_FALSE(states[before]);
    // The receiver keeps the data link up by itself.
    EXPECT_TRUE(dataServer.WaitForConnections(2, 10s));
    EXPECT_TRUE(WaitFor([&] { return link.DataChannel().IsConnected(); }));
}

}  // namespace
}  // namespace ostrevan
