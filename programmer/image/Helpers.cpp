/*
 * Provides CRC-32 both in one shot and as a running form whose register lives in one file-wide
 * variable. Also holds little-endian and bit-order helpers, hex digit parsing, and conversion
 * between calendar fields and seconds from 2000. That conversion uses a four-year cycle whose
 * first year is a leap year.
 */
#include "Helpers.h"

#include <array>

namespace brimvo {

namespace {

// Table-driven form of the bit-by-bit CRC (reflected polynomial of 0x04C11DB7);
// the register is kept reflected, which gives the same results.
constexpr std::uint32_t kCrc32Polynomial = 0xEDB88320u;

constexpr std::array<std::uint32_t, 256> MakeCrc32Table()
{
    std::array<std::uint32_t, 256> table{};
    // Entry i is the register after shifting byte value i through eight reflected steps, so
    // Crc32Feed handles one byte per lookup.
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t r = i;
        for (int bit = 0; bit < 8; ++bit)
            r = (r & 1u) ? (r >> 1) ^ kCrc32Polynomial : r >> 1;
        table[i] = r;
    }
    return table;
}

constexpr std::array<std::uint32_t, 256> kCrc32Table = MakeCrc32Table();

// Keeps the register between Crc32Update calls, uncomplemented; Crc32Reset sets it back to all
// ones.
std::uint32_t g_crc32State = 0xFFFFFFFFu;

std::uint32_t Crc32Feed(std::uint32_t reg, const std::uint8_t* bytes, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i)
        reg = kCrc32Table[(reg ^ bytes[i]) & 0xFFu] ^ (reg >> 8);
    return reg;
}

// Any month number outside 1-12 counts 30 days.
std::uint32_t MonthLength(unsigned month, bool leapYear)
{
    switch (month) {
    case 1: case 3: case 5: case 7: case 8: case 10: case 12:
        return 31;
    case 2:
        return leapYear ? 29 : 28;
    default:
        return 30;
    }
}

}  // namespace

void Crc32Reset()
{
    g_crc32State = 0xFFFFFFFFu;
}

std::uint32_t Crc32Update(const std::uint8_t* bytes, std::size_t count)
{
    g_crc32State = Crc32Feed(g_crc32State, bytes, count);
    // Only the returned value is complemented, so the stored register stays ready for the next
    // piece.
    return ~g_crc32State;
}

std::uint32_t Crc32(const std::uint8_t* bytes, std::size_t count)
{
    return ~Crc32Feed(0xFFFFFFFFu, bytes, count);
}

std::uint32_t ReverseBits(std::uint32_t value, unsigned n)
{
    std::uint32_t result = 0;
    // Bit i of value becomes bit n-1-i of the result, so ReverseBits(0b011, 3) is 0b110.
    for (unsigned i = 0; i < n && i < 32; ++i)
        result = (result << 1) | ((value >> i) & 1u);
    return result;
}

std::uint32_t SwapBytes32(std::uint32_t value)
{
    return (value >> 24) | ((value >> 8) & 0x0000FF00u) | ((value << 8) & 0x00FF0000u) |
           (value << 24);
}

std::uint32_t ReadU32LE(const std::uint8_t* bytes)
{
    return std::uint32_t{bytes[0]} | (std::uint32_t{bytes[1]} << 8) |
           (std::uint32_t{bytes[2]} << 16) | (std::uint32_t{bytes[3]} << 24);
}

void WriteU32LE(std::uint8_t* bytes, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

int HexDigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return 0;
}

// Unsigned arithmetic throughout: out-of-range fields wrap instead of
// overflowing, which keeps "meaningless" results well defined.
std::uint32_t EncodeSeconds2000(unsigned year, unsigned month, unsigned day,
                                unsigned hour, unsigned minute, unsigned second)
{
    const std::uint32_t y = year - 2000u;
    // Each 1461-day cycle starts with a 366-day year, then adds 365 per later year plus one for
    // the leap day already passed. For 2005, y = 5 gives 1461 + 365 + 1 = 1827 days.
    std::uint32_t days = 1461u * (y / 4) + 365u * (y % 4) + (y % 4 != 0 ? 1u : 0u);
    const bool leapYear = y % 4 == 0;
    for (unsigned m = 1; m < month && m <= 12; ++m)
        days += MonthLength(m, leapYear);
    // Month 13 has already counted all twelve months, and each month past 13 adds 30 more days.
    if (month > 13)
        days += 30u * (month - 13);
    // Day 0 wraps this subtraction, and the total wraps modulo 2^32 like every other step.
    days += day - 1u;
    return days * 86400u + hour * 3600u + minute * 60u + second;
}

void DecodeSeconds2000(std::uint32_t seconds, DateRecord& date)
{
    const std::uint32_t days = seconds / 86400;
    const std::uint32_t r = days % 1461;
    // Year 0 of a cycle covers days 0-365; each later year covers 365 days.
    const std::uint32_t cycleYear = r < 366 ? 0 : (r - 366) / 365 + 1;
    std::uint32_t d = r < 366 ? r : (r - 366) % 365;
    unsigned month = 1;
    // December takes any remaining days. Example: 2005-03-01 is day 1886, so r = 425, cycleYear =
    // 1 and d = 59. January takes 31 and February 28, leaving March 1, year 2000 + 4 + 1 = 2005.
    while (month < 12 && d >= MonthLength(month, cycleYear == 0)) {
        d -= MonthLength(month, cycleYear == 0);
        ++month;
    }
    date.year = static_cast<std::uint16_t>(2000 + 4 * (days / 1461) + cycleYear);
    date.month = static_cast<std::uint8_t>(month);
    date.day = static_cast<std::uint8_t>(d + 1);
    date.hour = static_cast<std::uint8_t>(seconds % 86400 / 3600);
    date.minute = static_cast<std::uint8_t>(seconds % 3600 / 60);
    date.second = static_cast<std::uint8_t>(seconds % 60);
}

}  // namespace brimvo
