/*
 * Expands a serial-number image sent as one little-endian 32-bit word per pixel column into an
 * 8-bit row-major bitmap. Bit y of column word x becomes the pixel at row y, column x, so bit 0 is
 * the top row.
 */
#include "serial_image.h"

#include "data_channel.h"

namespace ostrevan {

namespace {

std::uint32_t ColumnWord(std::span<const std::uint8_t> record, std::size_t column)
{
    const std::uint8_t* word = record.data() + kSerialColumnWordsAt + 4 * column;
    return word[0] | (std::uint32_t{word[1]} << 8) | (std::uint32_t{word[2]} << 16) | (std::uint32_t{word[3]} << 24);
}

}  // namespace

std::optional<SerialImage> UnpackSerialImage(std::span<const std::uint8_t> record, std::uint32_t width,
                                             std::uint32_t height)
{
    if (height > kSerialImageMaxRows || SerialImageRecordSize(width) > record.size())
        return std::nullopt;
    SerialImage image;
    image.rowBytes = static_cast<std::uint32_t>(SerialImageRowLength(width));
    image.height = height;
    image.pixels.resize(std::size_t{image.rowBytes} * height);
    for (std::size_t x = 0; x < image.rowBytes; ++x) {
        const std::uint32_t word = ColumnWord(record, x);
        for (std::size_t y = 0; y < height; ++y)
            image.pixels[y * image.rowBytes + x] = (word >> y) & 1u ? 0xFF : 0x00;
    }
    return image;
}

}  // namespace ostrevan
