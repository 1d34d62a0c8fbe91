#pragma once

// Small free functions shared by the engine, the main window and the handheld
// code. The handheld stores several of these results in its files and sectors,
// so their exact values and byte orders are part of those formats.

#include <cstddef>
#include <cstdint>

namespace brimvo {

// CRC-32 as in zlib and Ethernet (reflected, initial and final complement).
// Crc32Reset/Crc32Update share one running state for the whole program, so a
// caller can feed a file in pieces; one computation must not interleave with
// another (all users run on the user-interface thread).
void Crc32Reset();
// Returns the CRC of every byte fed since the last Crc32Reset.
std::uint32_t Crc32Update(const std::uint8_t* bytes, std::size_t count);
// CRC of these bytes alone; leaves the running state untouched.
std::uint32_t Crc32(const std::uint8_t* bytes, std::size_t count);

// The low n bits of value in reverse order (n above 32 counts as 32).
std::uint32_t ReverseBits(std::uint32_t value, unsigned n);
std::uint32_t SwapBytes32(std::uint32_t value);
// Four bytes, first byte least significant.
std::uint32_t ReadU32LE(const std::uint8_t* bytes);
void WriteU32LE(std::uint8_t* bytes, std::uint32_t value);

// 0-15 for '0'-'9', 'A'-'F', 'a'-'f'; 0 for any other character.
int HexDigitValue(char c);

struct DateRecord {
    std::uint16_t year = 0;
    std::uint8_t month = 0;
    std::uint8_t day = 0;
    std::uint8_t hour = 0;
    std::uint8_t minute = 0;
    std::uint8_t second = 0;
};

// Seconds since 2000-01-01 00:00:00 in the handheld's calendar: every year
// divisible by 4 is a leap year (2100 included). Years before 2000 give
// meaningless values.
std::uint32_t EncodeSeconds2000(unsigned year, unsigned month, unsigned day,
                                unsigned hour, unsigned minute, unsigned second);
void DecodeSeconds2000(std::uint32_t seconds, DateRecord& date);

}  // namespace brimvo
