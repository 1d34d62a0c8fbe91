#pragma once

// What the station's data-channel benchmarks share: the channel pointed at
// the simulated machine's data port on loopback.

#include <chrono>
#include <thread>

#include "data_channel.h"
#include "data_server.h"

namespace benchsupport {

// Starts channel on server's port and waits for it to connect; false when it
// has not within ten seconds. Callbacks are set before.
inline bool StartOnLoopback(ostrevan::CDataChannel& channel, machinesim::DataServer& server)
{
    using namespace std::chrono_literals;
    ostrevan::NETWORK_PARAMS params;
    params.ipAddress = "127.0.0.1";
    params.dataPort = server.Port();
    channel.SetParams(params);
    channel.SetNetworkProbe([] { return true; });
    channel.Start();
    server.WaitForConnections(1, 10s);
    const auto connectBy = std::chrono::steady_clock::now() + 10s;
    while (!channel.IsConnected() && std::chrono::steady_clock::now() < connectBy)
        std::this_thread::sleep_for(1ms);
    return channel.IsConnected();
}

}  // namespace benchsupport
