/*
 * Accepts stations on one thread that polls both the listener and a wake pipe. Each accepted
 * socket replaces the previous client under m_Lock and wakes the waiters on m_Connected. Push and
 * PushThenDrop write from the caller's thread through Write, which waits on the same condition
 * variable until a client exists. The destructor stops the thread through the pipe before any
 * socket is closed.
 */
#include "data_server.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

#include "loopback_listener.h"

namespace machinesim {

DataServer::DataServer(const std::string& address, int port) : m_Port(port)
{
    // When port 0 is asked for, ListenOnLoopback writes the port it took back into m_Port.
    m_Listener = ListenOnLoopback(address, m_Port);
    if (m_Listener < 0)
        throw std::runtime_error("cannot listen on " + address + ":" + std::to_string(port));
    // Without the pipe, Accept's poll with no time-out could never be ended.
    if (::pipe2(m_Wake, O_CLOEXEC) != 0) {
        ::close(m_Listener);
        throw std::runtime_error("cannot make the data server's wake pipe");
    }
    m_Thread = std::thread(&DataServer::Accept, this);
}

DataServer::~DataServer()
{
    m_Stop = true;
    const char byte = 0;
    // The byte wakes poll, and Accept then sees m_Stop and returns. Joining before the closes
    // keeps the thread off closed descriptors.
    [[maybe_unused]] const auto written = ::write(m_Wake[1], &byte, 1);
    m_Thread.join();
    DropConnection();
    ::close(m_Listener);
    ::close(m_Wake[0]);
    ::close(m_Wake[1]);
}

void DataServer::Accept()
{
    while (!m_Stop) {
        pollfd waits[2] = {{m_Listener, POLLIN, 0}, {m_Wake[0], POLLIN, 0}};
        // A wake, an interrupt or an error loops back to check m_Stop.
        if (::poll(waits, 2, -1) <= 0 || (waits[1].revents & POLLIN) != 0)
            continue;
        const int client = ::accept4(m_Listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            continue;
        std::lock_guard lock(m_Lock);
        // The older connection is closed, so only one station is served at a time.
        if (m_Client >= 0)
            ::close(m_Client);
        m_Client = client;
        ++m_Connections;
        // This wakes both WaitForConnections and any Write waiting for a client.
        m_Connected.notify_all();
    }
}

int DataServer::Connections() const
{
    std::lock_guard lock(m_Lock);
    return m_Connections;
}

bool DataServer::WaitForConnections(int count, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(m_Lock);
    return m_Connected.wait_for(lock, timeout, [&] { return m_Connections >= count; });
}

bool DataServer::Write(const std::uint8_t* data, std::size_t count)
{
    std::unique_lock lock(m_Lock);
    // The lock stays held while sending, so Accept and DropConnection wait until the write ends.
    // If no client arrives within 2 s, the loop does not run and the result is false unless count
    // is 0.
    m_Connected.wait_for(lock, std::chrono::seconds(2), [&] { return m_Client >= 0 || m_Stop; });
    while (count > 0 && m_Client >= 0) {
        // With MSG_NOSIGNAL, a closed peer gives an error here instead of a SIGPIPE that would end
        // the process.
        const ssize_t sent = ::send(m_Client, data, count, MSG_NOSIGNAL);
        if (sent <= 0)
            return false;
        data += sent;
        count -= static_cast<std::size_t>(sent);
    }
    return count == 0;
}

bool DataServer::Push(const Bytes& bytes, std::size_t chunk, std::chrono::milliseconds pause)
{
    // Example: 100 bytes in chunks of 30 go as 30, 30, 30 and 10, with the pause before every
    // write but the first; empty bytes write nothing and give true.
    const std::size_t step = chunk == 0 ? bytes.size() : chunk;
    for (std::size_t at = 0; at < bytes.size(); at += step) {
        if (at > 0 && pause.count() > 0)
            std::this_thread::sleep_for(pause);
        if (!Write(bytes.data() + at, std::min(step, bytes.size() - at)))
            return false;
    }
    return true;
}

bool DataServer::PushThenDrop(const Bytes& bytes, std::size_t count)
{
    const bool sent = Write(bytes.data(), std::min(count, bytes.size()));
    // The connection is dropped even when the write failed.
    DropConnection();
    return sent;
}

void DataServer::DropConnection()
{
    std::lock_guard lock(m_Lock);
    if (m_Client >= 0)
        ::close(m_Client);
    m_Client = -1;
}

}  // namespace machinesim
