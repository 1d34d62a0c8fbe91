// The serial-number image conversion: column words of a one-bit image into
// 8-bit rows.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "serial_image.h"

namespace ostrevan {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A record: ten head bytes (left at 0xA5, which must not show) and the
// given column words, little-endian.
Bytes Record(const std::vector<std::uint32_t>& words)
{
    Bytes record(10, 0xA5);
    for (const std::uint32_t word : words)
        for (int shift = 0; shift < 32; shift += 8)
            record.push_back(static_cast<std::uint8_t>(word >> shift));
    return record;
}

// Rows as text, '#' for 0xFF and '.' for 0x00, one line per row.
std::string Picture(const SerialImage& image)
{
    std::string text;
    for (std::uint32_t y = 0; y < image.height; ++y) {
        for (std::uint32_t x = 0; x < image.rowBytes; ++x) {
            const std::uint8_t pixel = image.pixels.at(y * image.rowBytes + x);
            text += pixel == 0xFF ? '#' : pixel == 0 ? '.' : '?';
        }
        text += '\n';
    }
    return text;
}

TEST(SerialImage, ColumnWordsBecomeRowsOfTheRoundedWidth)
{
    struct Case {
        const char* name;
        Bytes record;
        std::uint32_t width;
        std::uint32_t height;
        std::uint32_t rowBytes;
        std::string picture;
    };
    const Case cases[] = {
        {"bit y of column x is row y", Record({0b001, 0b010, 0b100, 0b111, 0, 0, 0, 0}), 8, 3, 8,
         "#..#....\n"
         ".#.#....\n"
         "..##....\n"},
        // The width rounds up to 8 columns and the padding columns are read too.
        {"padding columns", Record({1, 0, 0, 0, 0, 1, 0, 1}), 5, 1, 8, "#....#.#\n"},
        {"words are little-endian", Record({0x00000100, 0x00000001, 0, 0, 0, 0, 0, 0}), 8, 9, 8,
         ".#......\n........\n........\n........\n........\n........\n........\n........\n#.......\n"},
        {"no rows", Record(std::vector<std::uint32_t>(8, 0xFFFFFFFF)), 3, 0, 8, ""},
        {"no columns", Bytes(10, 0), 0, 4, 0, "\n\n\n\n"},
    };
    for (const Case& c : cases) {
        const auto image = UnpackSerialImage(c.record, c.width, c.height);
        ASSERT_TRUE(image) << c.name;
        EXPECT_EQ(image->rowBytes, c.rowBytes) << c.name;
        EXPECT_EQ(image->height, c.height) << c.name;
        EXPECT_EQ(image->pixels.size(), std::size_t{c.rowBytes} * c.height) << c.name;
        EXPECT_EQ(Picture(*image), c.picture) << c.name;
    }
}

// The machine's own size: 156 x 32 in a 650-byte record (a 670-byte payload).
TEST(SerialImage, AMachineSizedImageUsesAll32BitsOfEachWord)
{
    std::vector<std::uint32_t> words(160);
    for (std::size_t x = 0; x < words.size(); ++x)
        words[x] = (x % 2 == 1 ? 0x80000000u : 0x40000000u) | static_cast<std::uint32_t>(x);  // row 31 or 30, and x
    const Bytes record = Record(words);
    ASSERT_EQ(record.size(), 650u);
    const auto image = UnpackSerialImage(record, 156, 32);
    ASSERT_TRUE(image);
    ASSERT_EQ(image->pixels.size(), 160u * 32u);
    for (std::uint32_t x = 0; x < 160; ++x) {
        for (std::uint32_t y = 0; y < 32; ++y) {
            const std::uint32_t word = words[x];
            EXPECT_EQ(image->pixels[y * 160 + x], (word >> y) & 1 ? 0xFF : 0x00) << x << "," << y;
        }
    }
    EXPECT_EQ(image->pixels[31 * 160 + 0], 0x00) << "bit 31 is set only in odd columns";
    EXPECT_EQ(image->pixels[31 * 160 + 1], 0xFF);
}

TEST(SerialImage, RecordsThatCannotHoldTheImageGiveNothing)
{
    struct Case {
        const char* name;
        std::size_t recordSize;
        std::uint32_t width;
        std::uint32_t height;
    };
    const Case cases[] = {
        {"one byte short of the column words", 649, 156, 32},
        {"width x height bytes, as CIS images come", 156 * 32 / 8, 156, 32},
        {"more rows than a column word has bits", 650, 156, 33},
        {"the head alone", 9, 0, 1},
        {"the largest width", 650, 0xFFFFFFFF, 1},
    };
    for (const Case& c : cases)
        EXPECT_FALSE(UnpackSerialImage(Bytes(c.recordSize, 0xFF), c.width, c.height)) << c.name;
}

}  // namespace
}  // namespace ostrevan
