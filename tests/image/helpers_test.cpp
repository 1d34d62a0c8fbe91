/*
 * Checks the shared helpers against outside references. The one-shot and running CRC-32 are
 * compared with zlib, bit reversal and byte order with fixed values, and HexDigitValue with
 * strtol. The seconds-since-2000 calendar is compared with std::chrono up to 2099, and its own
 * rules beyond that are tested too.
 */
#include "Helpers.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <chrono>
#include <cctype>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace brimvo;

const std::uint8_t* Bytes(const std::string& s)
{
    return reinterpret_cast<const std::uint8_t*>(s.data());
}

std::uint32_t ZlibCrc(const std::vector<std::uint8_t>& data, std::size_t from, std::size_t to)
{
    // crc32 with a null buffer returns zlib's starting value, which the range CRC is then built
    // on.
    const uLong seed = crc32(0L, Z_NULL, 0);
    return static_cast<std::uint32_t>(
        crc32_z(seed, data.data() + from, static_cast<z_size_t>(to - from)));
}

TEST(Crc32, CheckValueWholeAndInTwoPieces)
{
    const std::string digits = "123456789";
    // 0xCBF43926 is the standard CRC-32 check value of "123456789".
    EXPECT_EQ(Crc32(Bytes(digits), 9), 0xCBF43926u);

    // Reset starts a running CRC and each Update returns the result so far, so feeding 5 and then
    // 4 bytes must match the whole at once.
    Crc32Reset();
    Crc32Update(Bytes(digits), 5);
    EXPECT_EQ(Crc32Update(Bytes(digits) + 5, 4), 0xCBF43926u);
}

TEST(Crc32, NothingFedIsZero)
{
    Crc32Reset();
    // Feeding no bytes gives 0 in both the running and the one-shot form.
    EXPECT_EQ(Crc32Update(nullptr, 0), 0u);
    EXPECT_EQ(Crc32(nullptr, 0), 0u);
}

// Random data cut at random points: every partial result must be zlib's CRC of
// the prefix fed so far, and a one-shot Crc32 in between must not disturb it.
TEST(Crc32, MatchesZlibOnRandomDataInRandomPieces)
{
    // A fixed seed makes every failure repeat the same way.
    std::mt19937 rng(20240611);
    for (int round = 0; round < 50; ++round) {
        std::vector<std::uint8_t> data(std::uniform_int_distribution<std::size_t>(0, 5000)(rng));
        for (auto& b : data)
            b = static_cast<std::uint8_t>(rng());
        ASSERT_EQ(Crc32(data.data(), data.size()), ZlibCrc(data, 0, data.size()));

        Crc32Reset();
        std::size_t fed = 0;
        while (fed < data.size()) {
            // A piece may be empty; the loop then just draws again until all bytes are fed.
            const std::size_t piece =
                std::uniform_int_distribution<std::size_t>(0, data.size() - fed)(rng);
            const std::uint32_t running = Crc32Update(data.data() + fed, piece);
            fed += piece;
            ASSERT_EQ(running, ZlibCrc(data, 0, fed)) << "round " << round << " at " << fed;
            const std::size_t cut = fed / 2;
            // A one-shot CRC over the later half of what was fed runs between updates, so it must
            // not touch the running state.
            ASSERT_EQ(Crc32(data.data() + cut, fed - cut), ZlibCrc(data, cut, fed));
        }
    }
}

TEST(ReverseBits, ReversesTheLowBitsOnly)
{
    struct Case {
        std::uint32_t value;
        unsigned n;
        std::uint32_t expected;
    };
    // For 0x1234 with n = 8 only 0x34, 00110100, is used, and reversed it is 00101100, 0x2C. For
    // 0x6 with n = 3, 110 becomes 011, which is 3. With n = 0 the result is always 0.
    const Case cases[] = {
        {0x01, 8, 0x80},
        {0xA0, 8, 0x05},
        {0x1234, 8, 0x2C},  // bits above n are ignored
        {0x12345678u, 32, 0x1E6A2C48u},
        {0x80000000u, 32, 0x00000001u},
        {0x6, 3, 0x3},
        {0xFFFFFFFFu, 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReverseBits(c.value, c.n), c.expected) << std::hex << c.value << " n=" << c.n;
}

TEST(ByteOrder, SwapReadAndWrite)
{
    EXPECT_EQ(SwapBytes32(0x12345678u), 0x78563412u);
    EXPECT_EQ(SwapBytes32(0x000000FFu), 0xFF000000u);

    std::uint8_t buffer[6] = {0xAA, 0x78, 0x56, 0x34, 0x12, 0xBB};
    EXPECT_EQ(ReadU32LE(buffer + 1), 0x12345678u);

    WriteU32LE(buffer + 1, 0xCAFEF00Du);
    const std::uint8_t expected[6] = {0xAA, 0x0D, 0xF0, 0xFE, 0xCA, 0xBB};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(buffer[i], expected[i]) << "byte " << i;
}

TEST(HexDigitValue, EveryCharacterAgainstStrtol)
{
    EXPECT_EQ(HexDigitValue('g'), 0);
    EXPECT_EQ(HexDigitValue('f'), 15);
    // Every char value, negative ones included, is tried; anything that is not a hex digit must
    // give 0.
    for (int i = -128; i < 128; ++i) {
        const char c = static_cast<char>(i);
        const char text[2] = {c, '\0'};
        const bool hex = std::isxdigit(static_cast<unsigned char>(c)) != 0;
        const int expected = hex ? static_cast<int>(std::strtol(text, nullptr, 16)) : 0;
        EXPECT_EQ(HexDigitValue(c), expected) << "character " << i;
    }
}

void ExpectDate(const DateRecord& d, unsigned year, unsigned month, unsigned day, unsigned hour,
                unsigned minute, unsigned second)
{
    EXPECT_EQ(d.year, year);
    EXPECT_EQ(d.month, month);
    EXPECT_EQ(d.day, day);
    EXPECT_EQ(d.hour, hour);
    EXPECT_EQ(d.minute, minute);
    EXPECT_EQ(d.second, second);
}

DateRecord Decode(std::uint32_t seconds)
{
    DateRecord d;
    DecodeSeconds2000(seconds, d);
    return d;
}

TEST(Seconds2000, FixedValues)
{
    EXPECT_EQ(EncodeSeconds2000(2000, 1, 1, 0, 0, 0), 0u);
    // The year 2000 is a leap year, and 366 days × 86400 = 31622400 seconds.
    EXPECT_EQ(EncodeSeconds2000(2001, 1, 1, 0, 0, 0), 31622400u);
    ExpectDate(Decode(31622399u), 2000, 12, 31, 23, 59, 59);

    const std::uint32_t leapDay = EncodeSeconds2000(2004, 2, 29, 0, 0, 0);
    // Four years with one leap day, then January's 31 days and February's first 28.
    EXPECT_EQ(leapDay, (4u * 365 + 1 + 31 + 28) * 86400u);
    ExpectDate(Decode(leapDay), 2004, 2, 29, 0, 0, 0);
    ExpectDate(Decode(leapDay + 86400u), 2004, 3, 1, 0, 0, 0);

    // The largest value still decodes to a sound date.
    ExpectDate(Decode(0xFFFFFFFFu), 2136, 2, 6, 6, 28, 15);
}

// Against the civil calendar, which agrees with this one up to 2099.
TEST(Seconds2000, EveryDayTo2099MatchesCivilCalendar)
{
    using namespace std::chrono;
    const sys_days epoch = year{2000} / January / 1;
    const sys_days last = year{2099} / December / 31;
    unsigned step = 0;
    for (sys_days day = epoch; day <= last; day += days{1}, ++step) {
        const year_month_day ymd{day};
        const unsigned y = static_cast<unsigned>(static_cast<int>(ymd.year()));
        const unsigned m = static_cast<unsigned>(ymd.month());
        const unsigned d = static_cast<unsigned>(ymd.day());
        // The time of day moves with each step, so hours, minutes and seconds are all tested along
        // with the dates.
        const unsigned hour = step % 24, minute = (step * 7) % 60, second = (step * 13) % 60;
        const auto expected = static_cast<std::uint32_t>((day - epoch).count() * 86400 +
                                                         hour * 3600 + minute * 60 + second);
        ASSERT_EQ(EncodeSeconds2000(y, m, d, hour, minute, second), expected)
            << y << "-" << m << "-" << d;
        const DateRecord back = Decode(expected);
        ASSERT_EQ(back.year, y);
        ASSERT_EQ(back.month, m);
        ASSERT_EQ(back.day, d);
        ASSERT_EQ(back.hour, hour);
        ASSERT_EQ(back.minute, minute);
        ASSERT_EQ(back.second, second);
    }
}

// Stored dates depend on this calendar's rule that 2100 is a leap year.
TEST(Seconds2000, Year2100IsLeap)
{
    // Unlike the civil calendar, this calendar gives 2100 a 29 February and 366 days.
    const std::uint32_t feb28 = EncodeSeconds2000(2100, 2, 28, 12, 0, 0);
    const std::uint32_t feb29 = EncodeSeconds2000(2100, 2, 29, 12, 0, 0);
    const std::uint32_t mar1 = EncodeSeconds2000(2100, 3, 1, 12, 0, 0);
    EXPECT_EQ(feb29 - feb28, 86400u);
    EXPECT_EQ(mar1 - feb28, 2u * 86400u);
    ExpectDate(Decode(feb29), 2100, 2, 29, 12, 0, 0);
    ExpectDate(Decode(mar1), 2100, 3, 1, 12, 0, 0);
    EXPECT_EQ(EncodeSeconds2000(2101, 1, 1, 0, 0, 0) - EncodeSeconds2000(2100, 1, 1, 0, 0, 0),
              366u * 86400u);
}

TEST(Seconds2000, MonthsOutsideTheYearCountThirtyDays)
{
    // Month 13 falls on the next 1 January, and each month past it adds 30 days: month 14 adds 30
    // and month 16 adds 90.
    const std::uint32_t nextJan1 = EncodeSeconds2000(2002, 1, 1, 0, 0, 0);
    EXPECT_EQ(EncodeSeconds2000(2001, 13, 1, 0, 0, 0), nextJan1);
    EXPECT_EQ(EncodeSeconds2000(2001, 14, 1, 0, 0, 0), nextJan1 + 30u * 86400u);
    EXPECT_EQ(EncodeSeconds2000(2001, 16, 1, 0, 0, 0), nextJan1 + 90u * 86400u);
}

}  // namespace
