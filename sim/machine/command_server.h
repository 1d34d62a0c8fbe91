#pragma once

// The machine's command port on a loopback address: answers each request
// frame with a reply head and data, one connection at a time (a new
// connection replaces the old one), and injects faults on request.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "command_replies.h"
#include "machine_state.h"

namespace machinesim {

enum class CommandFault {
    None,
    LateReply,       // the reply comes after the reply delay
    WrongMagic,      // the reply head carries another magic
    CutShort,        // half of the reply head, then the connection closes
    LengthTooLarge,  // the head announces far more data than any request takes
    DropMidReply,    // the head and part of the data, then the connection closes
    NegativeStatus,  // status word -2
    BadDigest,       // a sealed reply (settings, blacklist) with a wrong digest
};

struct ReceivedFrame {
    ostrevan::FRAME_HEADER header;
    Bytes payload;
};

class CommandServer {
public:
    // Listens on address (a loopback address only) and port; port 0 takes
    // an ephemeral port. Throws when it cannot listen.
    CommandServer(MachineState& machine, const std::string& address, int port);
    ~CommandServer();
    CommandServer(const CommandServer&) = delete;
    CommandServer& operator=(const CommandServer&) = delete;

    int Port() const { return m_Port; }

    // The next `times` requests of code (0: of any code) meet the fault.
    void InjectFault(CommandFault fault, std::uint16_t code = 0, int times = 1);
    void SetReplyDelay(std::chrono::milliseconds delay);

    // While refusing, nothing listens on the port and the open connection
    // is dropped; listening again takes the same port.
    void SetRefusing(bool refusing);
    void DropConnection();

    // The requests answered so far, each listed once its effect is applied.
    std::vector<ReceivedFrame> Received() const;
    void ClearReceived();
    int Connections() const { return m_Connections; }

private:
    struct PendingFault {
        CommandFault fault = CommandFault::None;
        std::uint16_t code = 0;
        int times = 0;
    };

    void Listen();
    void Serve();
    bool ReadFrame(ReceivedFrame& frame);
    bool ReadExact(std::uint8_t* buffer, std::size_t count);
    CommandFault TakeFault(std::uint16_t code);
    void Reply(const ReceivedFrame& frame);
    void WriteAll(const std::uint8_t* data, std::size_t count);
    void PauseFor(std::chrono::milliseconds delay);
    void CloseClient();

    MachineState& m_Machine;
    std::string m_Address;
    int m_Port = 0;
    std::atomic<int> m_Listener{-1};
    int m_Client = -1;
    int m_Wake[2] = {-1, -1};  // a pipe that ends the server's waits
    std::atomic<bool> m_Stop{false};
    std::atomic<bool> m_Refusing{false};
    std::atomic<bool> m_DropRequested{false};
    std::atomic<int> m_Connections{0};
    std::chrono::milliseconds m_ReplyDelay{0};
    PendingFault m_Fault;
    std::vector<ReceivedFrame> m_Received;
    mutable std::mutex m_Lock;  // guards the fault, the delay and the received frames
    std::thread m_Thread;
};

}  // namespace machinesim
