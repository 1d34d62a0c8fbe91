#pragma once

// The serial settings a client gave the pseudo-terminal, read from the master
// side (the master's termios requests reach the slave's settings).

#include <optional>

namespace stm32sim {

struct LineSettings {
    unsigned baud = 0;
    // Start bit, data bits, parity bit if any, stop bits.
    unsigned bitsPerByte = 10;
    unsigned dataBits = 8;
    bool parity = false;
    unsigned stopBits = 1;
};

// Empty when the settings cannot be read or carry no speed.
std::optional<LineSettings> ReadLineSettings(int fd);

}  // namespace stm32sim
