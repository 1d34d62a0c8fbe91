/*
 * Formats numbers as upper-case hexadecimal text, most significant digit first.
 */
#include "EngineText.h"

namespace brimvo {

char HexDigitText(unsigned value)
{
    return "0123456789ABCDEF"[value & 0x0Fu];
}

std::string HexByteText(std::uint8_t value)
{
    return {HexDigitText(value >> 4u), HexDigitText(value)};
}

std::string HexWordText(std::uint32_t value)
{
    std::string text;
    // Shifts 28, 24, … 0 keep leading zeros, so 0x1A gives 0000001A.
    for (int shift = 28; shift >= 0; shift -= 4)
        text += HexDigitText(value >> shift);
    return text;
}

std::string HexBytesText(const std::uint8_t* bytes, std::size_t count)
{
    std::string text;
    for (std::size_t i = 0; i < count; ++i)
        text += HexByteText(bytes[i]);
    return text;
}

}  // namespace brimvo
