// The channel and the simulated machine each checked by an independent peer
// (machine_peer.py) that builds and checks frames with struct and hashlib.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "command_channel.h"
#include "command_server.h"
#include "machine_state.h"
#include "TestFiles.h"

namespace ostrevan {
namespace {

// Each test appends a mode word to the interpreter and script path, and in client mode also the
// port to connect to.
const std::string kPeer = std::string(PYTHON3_EXECUTABLE) + " " + MACHINE_PEER;

TEST(CommandChannelPeer, RequestsSatisfyAnIndependentMachine)
{
    // In server mode the peer's first output line is its listening port, which stoi turns into the
    // command port.
    FILE* peer = ::popen((kPeer + " server").c_str(), "r");
    ASSERT_NE(peer, nullptr);
    char line[64] = {};
    ASSERT_NE(std::fgets(line, sizeof line, peer), nullptr);

    CCommandChannel channel;
    NETWORK_PARAMS params;
    params.ipAddress = "127.0.0.1";
    params.commandPort = std::stoi(line);
    channel.SetParams(params);

    MACHINE_SETTINGS settings;
    for (std::size_t i = 0; i < settings.body.size(); ++i)
        settings.body[i] = static_cast<std::uint8_t>((i * 5 + 1) % 256);
    EXPECT_EQ(channel.WriteSettingsBlock(settings), 0);

    MACHINE_SETTINGS read;
    EXPECT_EQ(channel.ReadSettingsBlock(read), 0);
    EXPECT_EQ(read.body, settings.body);

    // The peer answers the read with its own fixed list, so the expected list differs from the one
    // just written.
    EXPECT_EQ(channel.WriteBlacklist({"SN0001", "中文号"}), 0);
    std::vector<std::string> list;
    int count = 0;
    EXPECT_EQ(channel.ReadBlacklist(list, count), 0);
    EXPECT_EQ(list, (std::vector<std::string>{"PY123", "冠字", "ABCDEFGHIJKLMNO"}));
    EXPECT_EQ(count, 3);

    std::vector<std::uint8_t> image;
    for (int i = 0; i < 3 * 256; ++i)
        image.push_back(static_cast<std::uint8_t>(i));
    // The test expects 5 here, the value the peer's reply gives, where the other requests expect
    // 0.
    EXPECT_EQ(channel.SendDspImage(image), 5);

    CIS_PARAMETERS block;
    block.words[0] = 4096;
    // The 200-byte buffer is larger than the 100 bytes the peer sends; byte 99 is the last one it
    // fills.
    std::vector<std::uint8_t> capture(200, 0xEE);
    std::size_t size = 0;
    EXPECT_EQ(channel.CaptureCisImage(7, block, capture, size), 0);
    EXPECT_EQ(size, 100u);
    EXPECT_EQ(capture[99], 99);

    EXPECT_EQ(channel.SetMachineTime(2027, 1, 2, 3, 4, 5), 0);

    // Draining the peer's remaining output before pclose lets a failure print what the peer
    // reported. The test then requires the peer to exit normally with status 0.
    std::string output;
    while (std::fgets(line, sizeof line, peer) != nullptr)
        output += line;
    const int status = ::pclose(peer);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
}

TEST(CommandChannelPeer, SimulatedMachineSatisfiesAnIndependentStation)
{
    machinesim::MachineState machine;
    // Port 0 lets the server bind any free port, which Port() passes to the peer in client mode.
    machinesim::CommandServer server(machine, "127.0.0.1", 0);
    const auto result = testsupport::Shell(kPeer + " client " + std::to_string(server.Port()));
    EXPECT_EQ(result.status, 0) << result.output;
}

}  // namespace
}  // namespace ostrevan
