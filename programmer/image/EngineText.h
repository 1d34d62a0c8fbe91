#pragma once

// Upper-case hexadecimal figures of the engine's message lines, and the
// choice of a line's language.

#include <cstddef>
#include <cstdint>
#include <string>

namespace brimvo {

char HexDigitText(unsigned value);                                // one digit, low 4 bits
std::string HexByteText(std::uint8_t value);                      // two digits
std::string HexWordText(std::uint32_t value);                     // eight digits
std::string HexBytesText(const std::uint8_t* bytes, std::size_t count);  // two per byte, no separators

// The text of the language: Chinese for 0, English otherwise.
inline std::string LanguageLine(int language, const std::string& chinese, const std::string& english)
{
    return language == 0 ? chinese : english;
}

}  // namespace brimvo
