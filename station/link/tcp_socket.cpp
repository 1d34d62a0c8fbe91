/*
 * POSIX TCP helpers for the command and data channels. Every blocking step (connect, receive,
 * send) becomes a poll against a deadline that is fixed when the call starts, so a call takes at
 * most its time-out however many partial transfers it makes. ConnectWithTimeout hands back a
 * blocking socket with a receive time-out. ReceiveAll and SendAll add a non-blocking flag per call
 * and wait with WaitFor. The address helpers accept numeric IPv4 or IPv6 text only and do no name
 * lookup.
 */
#include "tcp_socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>

namespace ostrevan {

namespace {

using Clock = std::chrono::steady_clock;

// 0xA00000 bytes, 10 MiB, requested as the kernel receive buffer of every connected socket.
constexpr int kReceiveBufferSize = 0xA00000;

// Milliseconds left until deadline, never negative.
int RemainingMs(Clock::time_point deadline)
{
    // Clamped to zero because poll reads a negative time-out as "wait forever"; a deadline already
    // past then gives a poll that only checks readiness.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// Waits for events on socket; 1 ready, 0 time-out, -1 failure. A signal
// does not end the wait early.
int WaitFor(int socket, short events, Clock::time_point deadline)
{
    for (;;) {
        pollfd entry{socket, events, 0};
        const int result = ::poll(&entry, 1, RemainingMs(deadline));
        // After a signal the remaining time is taken again from the same deadline, so retries
        // never stretch the total wait.
        if (result < 0 && errno == EINTR)
            continue;
        if (result <= 0)
            return result;
        // A hang-up or error still lets recv or send say what happened.
        return 1;
    }
}

bool SetBlocking(int socket, bool blocking)
{
    const int flags = ::fcntl(socket, F_GETFL);
    if (flags < 0)
        return false;
    // Only O_NONBLOCK changes; the other status flags are written back as read.
    return ::fcntl(socket, F_SETFL, blocking ? flags & ~O_NONBLOCK : flags | O_NONBLOCK) == 0;
}

// The socket address of a numeric address text; false when it is none.
bool ToSocketAddress(std::string_view ip, int port, sockaddr_storage& address, socklen_t& size)
{
    const std::string text(ip);
    // Zeroed so unused bytes of the storage, such as the IPv6 flow and scope fields, are zero.
    address = {};
    auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
    if (::inet_pton(AF_INET, text.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(static_cast<std::uint16_t>(port));
        size = sizeof(sockaddr_in);
        return true;
    }
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
    if (::inet_pton(AF_INET6, text.c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(static_cast<std::uint16_t>(port));
        size = sizeof(sockaddr_in6);
        return true;
    }
    return false;
}

}  // namespace

// Always returns 0; POSIX sockets need no start-up step.
int InitWinsock() { return 0; }

int CloseSocket(int& socket)
{
    // Shutting down before closing wakes any thread still blocked on the socket.
    if (socket >= 0) {
        ::shutdown(socket, SHUT_RDWR);
        ::close(socket);
        socket = -1;
    }
    return 0;
}

void ShutdownSocket(int socket)
{
    if (socket >= 0)
        ::shutdown(socket, SHUT_RDWR);
}

int ConnectWithTimeout(int timeoutMs, std::string_view ip, int& socket, int port)
{
    sockaddr_storage address{};
    socklen_t addressSize = 0;
    const bool known = ToSocketAddress(ip, port, address, addressSize);
    // The socket is made before the address and port are checked, so an unparsable address still
    // leaves the caller a socket to close along with the -2 result; an unknown address gets an
    // IPv4 socket.
    socket = ::socket(known ? address.ss_family : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socket < 0)
        return 1;
    if (!known || port <= 0 || port > 65535)
        return -2;

    // Splits milliseconds into seconds and microseconds: 2500 becomes 2 s and 500000 µs. This
    // receive time-out only matters once the socket is blocking again.
    const timeval receiveTimeout{timeoutMs / 1000, static_cast<suseconds_t>(timeoutMs % 1000) * 1000};
    if (::setsockopt(socket, SOL_SOCKET, SO_RCVBUF, &kReceiveBufferSize, sizeof kReceiveBufferSize) != 0
        || ::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &receiveTimeout, sizeof receiveTimeout) != 0
        || !SetBlocking(socket, false))
        return -2;

    // A non-blocking connect usually returns at once with EINPROGRESS; the socket turns writable
    // when the handshake ends either way, and SO_ERROR tells which way.
    if (::connect(socket, reinterpret_cast<const sockaddr*>(&address), addressSize) != 0) {
        if (errno != EINPROGRESS)
            return -2;
        if (WaitFor(socket, POLLOUT, Clock::now() + std::chrono::milliseconds(timeoutMs)) != 1)
            return -2;
        int error = 0;
        socklen_t errorSize = sizeof error;
        if (::getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &errorSize) != 0 || error != 0)
            return -2;
    }
    // The socket goes back blocking; ReceiveAll and SendAll pass MSG_DONTWAIT on each call
    // themselves.
    return SetBlocking(socket, true) ? 0 : -2;
}

int ReceiveAll(void* buffer, int socket, std::size_t& count, std::size_t n, int timeoutMs)
{
    auto* bytes = static_cast<std::uint8_t*>(buffer);
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    std::size_t received = 0;
    while (received < n) {
        // Once some bytes have come, a spent deadline ends the call with 0 rather than -1, and
        // count tells how much arrived; with nothing received yet, the wait below returns -1
        // instead.
        if (received > 0 && RemainingMs(deadline) == 0)
            return 0;
        const int ready = WaitFor(socket, POLLIN, deadline);
        if (ready != 1)
            return -1;
        // Readiness can be spurious, so the receive does not block; EAGAIN loops back to a fresh
        // wait on the same deadline.
        const ssize_t got = ::recv(socket, bytes + received, n - received, MSG_DONTWAIT);
        if (got < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
                continue;
            return -2;
        }
        if (got == 0)
            return 0;  // the peer closed: count says how much came
        received += static_cast<std::size_t>(got);
        // count is only added to, never reset, so a caller can carry a running total across calls.
        count += static_cast<std::size_t>(got);
    }
    return 0;
}

int SendAll(const void* data, int socket, std::size_t n, int timeoutMs)
{
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    std::size_t sent = 0;
    while (sent < n) {
        if (WaitFor(socket, POLLOUT, deadline) != 1)
            return -1;
        // MSG_NOSIGNAL makes a send to a closed peer fail with an error instead of raising
        // SIGPIPE.
        const ssize_t put = ::send(socket, bytes + sent, n - sent, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (put < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
                continue;
            return -2;
        }
        sent += static_cast<std::size_t>(put);
    }
    return 0;
}

bool IsLoopbackAddress(std::string_view ip)
{
    sockaddr_storage address{};
    socklen_t size = 0;
    if (!ToSocketAddress(ip, 0, address, size))
        return false;
    if (address.ss_family == AF_INET) {
        const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
        return (ntohl(v4.sin_addr.s_addr) >> 24) == 127;
    }
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
    return IN6_IS_ADDR_LOOPBACK(&v6.sin6_addr);
}

bool IsNetworkAlive(std::string_view machineAddress)
{
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
        return false;
    const bool loopbackCounts = IsLoopbackAddress(machineAddress);
    bool alive = false;
    // The loop ends at the first interface that counts.
    for (const ifaddrs* entry = list; entry != nullptr && !alive; entry = entry->ifa_next) {
        if (entry->ifa_addr == nullptr)
            continue;
        const int family = entry->ifa_addr->sa_family;
        if (family != AF_INET && family != AF_INET6)
            continue;
        const unsigned flags = entry->ifa_flags;
        if ((flags & IFF_UP) == 0 || (flags & IFF_RUNNING) == 0)
            continue;
        // An up and running loopback interface counts only when machineAddress is itself loopback,
        // so such an address is reachable without any other interface.
        alive = (flags & IFF_LOOPBACK) == 0 || loopbackCounts;
    }
    ::freeifaddrs(list);
    return alive;
}

}  // namespace ostrevan
