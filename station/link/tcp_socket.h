#pragma once

// TCP helpers shared by the command and data channels: POSIX sockets with
// time-outs kept by poll. Nothing here ever raises SIGPIPE.

#include <cstddef>
#include <string_view>

namespace ostrevan {

// Nothing to start on this system; kept so both channels start the same way.
int InitWinsock();

// When socket is open: shuts down both directions, closes it, sets it to -1.
int CloseSocket(int& socket);

// Wakes whichever thread waits on the socket without closing it; only the
// thread that owns a socket closes it.
void ShutdownSocket(int socket);

// Connects to ip (numeric IPv4 or IPv6 text) and port within timeoutMs.
// 0; 1 when no socket could be made; -2 when any later step fails (socket
// is then left for the caller to close). A refused connection is -2.
int ConnectWithTimeout(int timeoutMs, std::string_view ip, int& socket, int port);

// Receives n bytes within timeoutMs, adding what came to count. 0 when all
// came, and also when the peer closed the connection or the time ran out
// while data kept coming (count tells how many came); -1 when a wait for
// data runs out or fails; -2 on a socket error.
int ReceiveAll(void* buffer, int socket, std::size_t& count, std::size_t n, int timeoutMs);

// Sends n bytes within timeoutMs. 0; -1 when the time runs out or a wait
// fails; -2 on a socket error.
int SendAll(const void* data, int socket, std::size_t n, int timeoutMs);

bool IsLoopbackAddress(std::string_view ip);

// True when an interface other than loopback is up and running, or when the
// machine's own address is a loopback address and loopback is up.
bool IsNetworkAlive(std::string_view machineAddress);

}  // namespace ostrevan
