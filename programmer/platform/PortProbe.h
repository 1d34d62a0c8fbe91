#pragma once

// Tells whether a serial port is free for this program, without disturbing a
// target wired to it.
//
// Opening a serial device makes the kernel raise DTR and RTS, and the close
// that follows drops them again: on the reset wirings that alone resets the
// target. So a real serial port is never opened here. It counts as in use
// when it is missing or not ours to open, when a process holds a lock on it
// (as this program's engine does on the ports it works with), or when any
// process we can see has it open. A pseudo-terminal has no modem lines and
// is opened and tested as the engine would open it.

#include <string>

namespace brimvo {

struct PortProbeRoots {
    std::string Dev = "/dev";
    std::string Proc = "/proc";
};

bool PortInUse(const std::string& portName, const PortProbeRoots& roots = {});

}  // namespace brimvo
