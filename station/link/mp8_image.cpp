#include "mp8_image.h"

#include <algorithm>
#include <cstdlib>

namespace ostrevan {

namespace {

std::uint32_t GetU32(std::span<const std::uint8_t> bytes, std::size_t at)
{
    return static_cast<std::uint32_t>(bytes[at]) | static_cast<std::uint32_t>(bytes[at + 1]) << 8 |
           static_cast<std::uint32_t>(bytes[at + 2]) << 16 | static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

void PutU32(std::span<std::uint8_t> bytes, std::size_t at, std::uint32_t value)
{
    for (std::size_t i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// Offsets in the info header.
constexpr std::size_t kWidthAt = 4;
constexpr std::size_t kHeightAt = 8;
constexpr std::size_t kBitCountAt = 14;

}  // namespace

std::optional<Mp8Geometry> Mp8GeometryOf(std::span<const std::uint8_t, kBitmapInfoSize> info)
{
    const auto width = static_cast<std::int32_t>(GetU32(info, kWidthAt));
    const auto height = static_cast<std::int32_t>(GetU32(info, kHeightAt));
    const unsigned bitCount = info[kBitCountAt] | static_cast<unsigned>(info[kBitCountAt + 1]) << 8;
    if (width <= 0 || height == 0 || bitCount != 8)
        return std::nullopt;
    Mp8Geometry geometry;
    geometry.width = static_cast<std::uint32_t>(width);
    geometry.height = static_cast<std::uint32_t>(std::abs(static_cast<std::int64_t>(height)));
    const std::uint64_t stride = (std::uint64_t{geometry.width} * 8 + 31) / 32 * 4;
    geometry.imageSize = geometry.height * stride;
    geometry.pixelCount = std::uint64_t{geometry.width} * geometry.height;
    if (geometry.imageSize > kMaxMp8ImageSize)
        return std::nullopt;
    return geometry;
}

void BuildMp8Header(std::span<std::uint8_t, kMp8HeaderSize> header,
                    std::span<const std::uint8_t, kBitmapInfoSize> info, std::uint32_t imageSize)
{
    std::fill(header.begin(), header.end(), std::uint8_t{0});
    header[0] = 'B';
    header[1] = 'M';
    PutU32(header, 2, imageSize + kMp8PixelOffsetValue);
    PutU32(header, 10, kMp8PixelOffsetValue);
    std::copy(info.begin(), info.end(), header.begin() + 14);
}

}  // namespace ostrevan
