#pragma once

// termios2 access (any baud through BOTHER). Kept apart because the kernel's
// termios2 header cannot share a translation unit with <termios.h>.

#include "SerialDevice.h"

namespace brimvo {

// False also when the port then runs at a speed more than 2 % away from the
// one asked for (a UART that cannot divide its clock closely enough).
bool ApplyTermiosLineSettings(int fd, const SerialLineSettings& settings);
bool ReadTermiosLineSettings(int fd, SerialLineSettings& settings);

// Whether a port running at actual serves a request for requested: within 2 %.
bool BaudCloseEnough(std::uint32_t requested, std::uint32_t actual);

}  // namespace brimvo
