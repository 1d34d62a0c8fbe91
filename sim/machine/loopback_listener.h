#pragma once

#include <string>

namespace machinesim {

// A listening TCP socket on address, which must be a loopback address
// (127.0.0.0/8 or ::1), and port (0: an ephemeral one, written back to
// port). -1 when it cannot listen or the address is not loopback.
int ListenOnLoopback(const std::string& address, int& port);

}  // namespace machinesim
