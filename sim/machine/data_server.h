#pragma once

// The machine's data port on a loopback address: takes the station's
// connection (a new one replaces the old) and pushes whatever it is handed,
// in writes of a chosen size, so that tests can split frames anywhere, put
// garbage between them and drop the link in the middle of one.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>

#include "machine_state.h"

namespace machinesim {

class DataServer {
public:
    // Listens on address (a loopback address only) and port; port 0 takes an
    // ephemeral port. Throws when it cannot listen.
    DataServer(const std::string& address, int port);
    ~DataServer();
    DataServer(const DataServer&) = delete;
    DataServer& operator=(const DataServer&) = delete;

    int Port() const { return m_Port; }
    int Connections() const;
    // Waits until the count of connections taken reaches count.
    bool WaitForConnections(int count, std::chrono::milliseconds timeout) const;

    // Sends bytes to the station in writes of at most chunk bytes (0: all at
    // once), pausing between writes. A station that has just connected may
    // not have been taken yet: each write waits up to two seconds for one.
    // False when no station is connected or it went away.
    bool Push(const Bytes& bytes, std::size_t chunk = 0, std::chrono::milliseconds pause = {});
    // Sends count bytes of bytes, then closes the connection.
    bool PushThenDrop(const Bytes& bytes, std::size_t count);
    void DropConnection();

private:
    void Accept();
    bool Write(const std::uint8_t* data, std::size_t count);

    int m_Listener = -1;
    int m_Port = 0;
    int m_Client = -1;
    int m_Wake[2] = {-1, -1};
    int m_Connections = 0;
    std::atomic<bool> m_Stop{false};
    mutable std::mutex m_Lock;  // guards the client and the count
    mutable std::condition_variable m_Connected;
    std::thread m_Thread;
};

}  // namespace machinesim
