#pragma once

// Upper-case hexadecimal figures of the engine's message lines.

#include <cstddef>
#include <cstdint>
#include <string>

namespace brimvo {

char HexDigitText(unsigned value);                                // one digit, low 4 bits
std::string HexByteText(std::uint8_t value);                      // two digits
std::string HexWordText(std::uint32_t value);                     // eight digits
std::string HexBytesText(const std::uint8_t* bytes, std::size_t count);  // two per byte, no separators

}  // namespace brimvo
