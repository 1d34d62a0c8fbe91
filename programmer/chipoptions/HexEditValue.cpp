/*
 * Reads two-digit hex edit texts into bytes, and pads or repairs such texts before they are read.
 */
#include "HexEditValue.h"

#include "Helpers.h"

#include <cctype>

namespace brimvo {

std::uint8_t HexEditByte(const std::string& text)
{
    const int high = text.size() > 0 ? HexDigitValue(text[0]) : 0;
    const int low = text.size() > 1 ? HexDigitValue(text[1]) : 0;
    // A missing character counts 0, so "A" reads 0xA0.
    return static_cast<std::uint8_t>(high * 16 + low);
}

std::string PaddedHexEditText(const std::string& text, char fill)
{
    std::string padded = text;
    // Padding goes in front: "5" with fill '0' becomes "05".
    while (padded.size() < 2)
        padded.insert(padded.begin(), fill);
    for (std::size_t i = 0; i < 2; ++i)
        if (std::isxdigit(static_cast<unsigned char>(padded[i])) == 0)
            padded[i] = fill;
    return padded;
}

}  // namespace brimvo
