#pragma once

#include <array>
#include <cstdint>

namespace brimvo {

// The LPC RAM test program (ramtest.s) as assembled for 0x40000400: 256
// bytes of 0xFF, then ARM code from its entry point at offset 256.
extern const std::array<std::uint8_t, 456> LpcRamTestImage;

}  // namespace brimvo
