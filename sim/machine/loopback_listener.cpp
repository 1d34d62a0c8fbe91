/*
 * Opens the TCP listener that the servers use. It refuses any address that is not loopback, picks
 * IPv4 or IPv6 by looking for a colon, binds, listens with a backlog of 4 and reads back the port
 * it bound. Every failure after the socket is made closes it and gives -1.
 */
#include "loopback_listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "tcp_socket.h"

namespace machinesim {

int ListenOnLoopback(const std::string& address, int& port)
{
    if (!ostrevan::IsLoopbackAddress(address))
        return -1;
    // A colon marks an IPv6 text such as ::1.
    const bool v6 = address.find(':') != std::string::npos;
    const int listener = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0)
        return -1;
    const int one = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_storage storage{};
    socklen_t size = 0;
    if (v6) {
        auto& in6 = reinterpret_cast<sockaddr_in6&>(storage);
        in6.sin6_family = AF_INET6;
        in6.sin6_port = htons(static_cast<std::uint16_t>(port));
        ::inet_pton(AF_INET6, address.c_str(), &in6.sin6_addr);
        size = sizeof in6;
    } else {
        auto& in4 = reinterpret_cast<sockaddr_in&>(storage);
        in4.sin_family = AF_INET;
        in4.sin_port = htons(static_cast<std::uint16_t>(port));
        ::inet_pton(AF_INET, address.c_str(), &in4.sin_addr);
        size = sizeof in4;
    }
    if (::bind(listener, reinterpret_cast<sockaddr*>(&storage), size) != 0 || ::listen(listener, 4) != 0) {
        ::close(listener);
        return -1;
    }
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&storage), &size);
    // This reads back the port the kernel chose when port was 0; an explicit port comes back
    // unchanged.
    port = ntohs(v6 ? reinterpret_cast<sockaddr_in6&>(storage).sin6_port
                    : reinterpret_cast<sockaddr_in&>(storage).sin_port);
    return listener;
}

}  // namespace machinesim
