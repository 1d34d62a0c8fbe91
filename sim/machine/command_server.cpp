/*
 * Serves the simulated machine's command set over loopback TCP on its own thread, with one client
 * at a time. Serve polls a wake pipe, the listener and the client; ReadFrame takes a whole header
 * and payload, and Reply answers it under the machine's lock, logs the frame, and writes the head
 * and data, bent by any injected fault. Test-side calls such as SetRefusing, DropConnection and
 * the destructor set a flag and write a byte to the wake pipe so that the poll returns at once,
 * and the first two then wait up to about five seconds for the server thread to act. The fault,
 * the reply delay and the list of received frames are shared under m_Lock; the listener and client
 * descriptors are changed only on the server thread.
 */
#include "command_server.h"

#include "loopback_listener.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "tcp_socket.h"

namespace machinesim {

using namespace ostrevan;

namespace {

// Every poll and pause lasts at most 20 ms, which bounds how long the thread takes to notice
// m_Stop and the other flags.
constexpr int kPollSliceMs = 20;
// Only poll timeouts count toward this limit, so a frame that trickles in slowly can take longer
// than 10 seconds.
constexpr int kFrameReadLimitMs = 10000;
// A request announcing more than 0x500000 bytes makes ReadFrame fail, and the connection is closed
// without a reply.
constexpr std::uint32_t kLargestRequest = 0x500000;
constexpr std::uint32_t kTooLargeLength = 0x7FFFFFF0;

// Waits (bounded) until done() holds, polling every few milliseconds.
template <typename Predicate>
void WaitUntil(Predicate done)
{
    // This is at most 500 checks 10 ms apart, about 5 seconds, after which it returns whether or
    // not done() holds.
    for (int i = 0; i < 500 && !done(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

}  // namespace

CommandServer::CommandServer(MachineState& machine, const std::string& address, int port)
    : m_Machine(machine), m_Address(address), m_Port(port)
{
    // The address is checked before the pipe is created, and the pipe is closed again if listening
    // fails, so a failed constructor leaves no descriptor or thread behind.
    if (!IsLoopbackAddress(address))
        throw std::invalid_argument("the simulated machine listens on loopback addresses only: " + address);
    if (::pipe2(m_Wake, O_CLOEXEC | O_NONBLOCK) != 0)
        throw std::runtime_error("no pipe for the command server");
    Listen();
    if (m_Listener < 0) {
        ::close(m_Wake[0]);
        ::close(m_Wake[1]);
        throw std::runtime_error("cannot listen on " + address + ":" + std::to_string(port));
    }
    // The thread starts only once the pipe and listener exist, because Serve polls both.
    m_Thread = std::thread(&CommandServer::Serve, this);
}

CommandServer::~CommandServer()
{
    // The stop flag is set before the wake byte, so the woken poll finds it at once; the join
    // comes before closing the descriptors the thread uses.
    m_Stop = true;
    const char byte = 0;
    [[maybe_unused]] const auto written = ::write(m_Wake[1], &byte, 1);
    m_Thread.join();
    CloseClient();
    if (m_Listener >= 0)
        ::close(m_Listener);
    ::close(m_Wake[0]);
    ::close(m_Wake[1]);
}

void CommandServer::Listen()
{
    // m_Port is 0 only until the first listen: listening again takes the same port.
    m_Listener = ListenOnLoopback(m_Address, m_Port);
}

void CommandServer::InjectFault(CommandFault fault, std::uint16_t code, int times)
{
    std::lock_guard lock(m_Lock);
    // A new fault replaces any earlier one. Code 0 matches every request, and times is the number
    // of matching requests that get the fault.
    m_Fault = {fault, code, times};
}

void CommandServer::SetReplyDelay(std::chrono::milliseconds delay)
{
    std::lock_guard lock(m_Lock);
    m_ReplyDelay = delay;
}

// Refusing also closes the current client, because Serve drops it together with the listener. The
// call returns once the server thread has closed or reopened the listener, or after the wait runs
// out.
void CommandServer::SetRefusing(bool refusing)
{
    m_Refusing = refusing;
    const char byte = 0;
    [[maybe_unused]] const auto written = ::write(m_Wake[1], &byte, 1);
    WaitUntil([&] { return (m_Listener < 0) == refusing; });
}

void CommandServer::DropConnection()
{
    m_DropRequested = true;
    const char byte = 0;
    [[maybe_unused]] const auto written = ::write(m_Wake[1], &byte, 1);
    // The server thread clears the flag once it has closed the client, so the call returns after
    // the drop has happened.
    WaitUntil([&] { return !m_DropRequested; });
}

std::vector<ReceivedFrame> CommandServer::Received() const
{
    std::lock_guard lock(m_Lock);
    return m_Received;
}

void CommandServer::ClearReceived()
{
    std::lock_guard lock(m_Lock);
    m_Received.clear();
}

void CommandServer::CloseClient()
{
    if (m_Client >= 0) {
        ::shutdown(m_Client, SHUT_RDWR);
        ::close(m_Client);
        m_Client = -1;
    }
}

void CommandServer::Serve()
{
    while (!m_Stop) {
        // These flags are applied at the top of each pass, so a wake byte makes them take effect
        // before the next poll. poll skips entries whose descriptor is -1.
        if (m_Refusing && m_Listener >= 0) {
            CloseClient();
            ::close(m_Listener);
            m_Listener = -1;
        } else if (!m_Refusing && m_Listener < 0) {
            Listen();
        }
        if (m_DropRequested) {
            CloseClient();
            m_DropRequested = false;
        }

        pollfd entries[3] = {{m_Wake[0], POLLIN, 0}, {m_Listener, POLLIN, 0}, {m_Client, POLLIN, 0}};
        // A timeout or failed poll just loops back to check the flags again.
        if (::poll(entries, 3, kPollSliceMs) <= 0)
            continue;
        if (entries[0].revents != 0) {
            char drain[16];
            // The pipe is non-blocking, so draining stops when it is empty instead of blocking;
            // otherwise it would stay readable and spin the loop.
            while (::read(m_Wake[0], drain, sizeof drain) > 0) {
            }
        }
        if (m_Listener >= 0 && (entries[1].revents & POLLIN) != 0) {
            const int client = ::accept4(m_Listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (client >= 0) {
                // A new connection replaces the previous one. The continue skips this pass's
                // client entry, which still describes the closed descriptor.
                CloseClient();
                m_Client = client;
                ++m_Connections;
                continue;
            }
        }
        // Any event, hang-up included, leads to a read; end of stream makes ReadFrame fail, which
        // closes the client.
        if (m_Client >= 0 && entries[2].revents != 0) {
            ReceivedFrame frame;
            if (ReadFrame(frame))
                Reply(frame);
            else
                CloseClient();
        }
    }
}

bool CommandServer::ReadExact(std::uint8_t* buffer, std::size_t count)
{
    std::size_t got = 0;
    for (int waited = 0; got < count && waited < kFrameReadLimitMs && !m_Stop;) {
        pollfd entry{m_Client, POLLIN, 0};
        const int ready = ::poll(&entry, 1, kPollSliceMs);
        if (ready < 0 && errno != EINTR)
            return false;
        if (ready <= 0) {
            waited += kPollSliceMs;
            continue;
        }
        // The poll already reported data, so a non-blocking receive that finds nothing only
        // retries.
        const ssize_t n = ::recv(m_Client, buffer + got, count - got, MSG_DONTWAIT);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR))
            return false;
        if (n > 0)
            got += static_cast<std::size_t>(n);
    }
    // A read cut short by the time limit or by stopping returns false.
    return got == count;
}

bool CommandServer::ReadFrame(ReceivedFrame& frame)
{
    if (!ReadExact(reinterpret_cast<std::uint8_t*>(&frame.header), sizeof frame.header))
        return false;
    // A wrong magic or oversized length returns false, and Serve then closes the connection
    // without replying.
    if (frame.header.magic != kFrameMagic || frame.header.length > kLargestRequest)
        return false;
    frame.payload.resize(frame.header.length);
    return ReadExact(frame.payload.data(), frame.payload.size());
}

CommandFault CommandServer::TakeFault(std::uint16_t code)
{
    std::lock_guard lock(m_Lock);
    // A matching call uses up one of the remaining times.
    if (m_Fault.times <= 0 || (m_Fault.code != 0 && m_Fault.code != code))
        return CommandFault::None;
    --m_Fault.times;
    return m_Fault.fault;
}

void CommandServer::WriteAll(const std::uint8_t* data, std::size_t count)
{
    std::size_t sent = 0;
    // A send error or closed client ends the write silently, and a partial write is not reported.
    while (sent < count && m_Client >= 0) {
        const ssize_t n = ::send(m_Client, data + sent, count - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        sent += static_cast<std::size_t>(n);
    }
}

// Waits in slices so that the server still stops at once.
void CommandServer::PauseFor(std::chrono::milliseconds delay)
{
    const auto until = std::chrono::steady_clock::now() + delay;
    while (!m_Stop && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(kPollSliceMs));
}

void CommandServer::Reply(const ReceivedFrame& frame)
{
    // The fault is taken before answering, so it is used up even when the answer drops the
    // connection.
    const CommandFault fault = TakeFault(frame.header.code);
    MachineReply reply;
    {
        // The machine lock covers only the answer, so the pauses below do not hold up others using
        // the state.
        std::lock_guard lock(m_Machine.lock);
        reply = AnswerCommand(m_Machine, frame.header, frame.payload);
    }
    {
        // Listed once acted on, so a test that sees the request also sees its effect.
        std::lock_guard lock(m_Lock);
        m_Received.push_back(frame);
    }

    if (reply.closeConnection) {
        CloseClient();
        return;
    }
    // The reply's own delay comes first; a LateReply fault adds m_ReplyDelay on top of it.
    PauseFor(reply.delay);

    REPLY_HEAD head;
    head.header = frame.header;
    // The request's header is echoed, so the reply keeps its code; only the length is replaced.
    head.header.length = static_cast<std::uint32_t>(reply.data.size());
    head.status = reply.status;
    switch (fault) {
    case CommandFault::LateReply: {
        std::chrono::milliseconds delay{};
        {
            std::lock_guard lock(m_Lock);
            delay = m_ReplyDelay;
        }
        PauseFor(delay);
        break;
    }
    case CommandFault::WrongMagic:
        head.header.magic = 0x1D1DFCCF;
        break;
    case CommandFault::CutShort:
        // Half the head goes out, and then the connection closes.
        WriteAll(reinterpret_cast<const std::uint8_t*>(&head), sizeof head / 2);
        CloseClient();
        return;
    case CommandFault::LengthTooLarge:
        // The head announces far more data than follows: resize makes the data exactly 4096 bytes,
        // padding with 0x55 or cutting.
        head.header.length = kTooLargeLength;
        reply.data.resize(4096, 0x55);
        break;
    case CommandFault::DropMidReply:
        // Empty data is padded to 64 bytes so that there is something to cut in half before
        // closing.
        if (reply.data.empty())
            reply.data.resize(64, 0x55);
        head.header.length = static_cast<std::uint32_t>(reply.data.size());
        WriteAll(reinterpret_cast<const std::uint8_t*>(&head), sizeof head);
        WriteAll(reply.data.data(), reply.data.size() / 2);
        CloseClient();
        return;
    case CommandFault::NegativeStatus:
        head.status = static_cast<std::uint32_t>(-2);
        break;
    case CommandFault::BadDigest:
        // This flips the low bit of the first byte, where sealed replies carry their digest;
        // shorter replies go out unchanged.
        if (reply.data.size() >= kMd5Size)
            reply.data[0] ^= 0x01;
        break;
    case CommandFault::None:
        break;
    }
    // One write, so that the head and its data leave together.
    Bytes bytes(sizeof head + reply.data.size());
    std::memcpy(bytes.data(), &head, sizeof head);
    std::copy(reply.data.begin(), reply.data.end(), bytes.begin() + sizeof head);
    WriteAll(bytes.data(), bytes.size());
}

}  // namespace machinesim
