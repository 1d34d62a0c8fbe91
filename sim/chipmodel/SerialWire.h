#pragma once

// One direction of a UART line as the chip models see it: bytes with the
// moment their stop bit ends and the frame they were sent in. A receiver
// takes a byte whole only when its speed is within 2.5 % of the sender's and
// it expects the same number of bits between start and stop; otherwise the
// byte arrives broken (a framing error).

#include <cstdint>

namespace chipmodel {

struct FrameFormat {
    std::uint32_t baud = 9600;
    std::uint8_t dataBits = 8;  // without the parity bit
    bool parity = false;
    std::uint8_t stopBits = 1;
};

struct WireByte {
    std::uint64_t at = 0;  // nanoseconds of model time
    std::uint8_t value = 0;
    FrameFormat format;
};

inline std::uint64_t FrameTimeNs(const FrameFormat& f)
{
    const std::uint64_t bits = 1u + f.dataBits + (f.parity ? 1u : 0u) + f.stopBits;
    return bits * 1'000'000'000ull / f.baud;
}

inline bool Understands(const FrameFormat& receiver, const FrameFormat& sender)
{
    const double ratio = static_cast<double>(receiver.baud) / sender.baud;
    return ratio > 0.975 && ratio < 1.025
        && receiver.dataBits + receiver.parity == sender.dataBits + sender.parity;
}

}  // namespace chipmodel
