#pragma once

// The .mp8 file of one full CIS image: a bitmap file header, the caller's
// bitmap information, two zero bytes, then the padded pixel rows. The first
// 1080 bytes and the pixel rows are enciphered as two separate RC4 streams,
// so the size and offset values in the header do not match the file: a
// reader skips 1080 bytes and deciphers the rest as one stream.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace ostrevan {

// The 40-byte info header and a 256-entry colour table.
inline constexpr std::size_t kBitmapInfoSize = 1064;
inline constexpr std::size_t kMp8HeaderSize = 1080;
// Pixel data offset as the header states it (file header + information).
inline constexpr std::uint32_t kMp8PixelOffsetValue = 1078;
// Pixels of one image arrive in one data frame of at most 6 MiB, so no
// image from the machine is larger.
inline constexpr std::uint64_t kMaxMp8ImageSize = 0x600000;

// The frame types of the two full images.
inline constexpr std::uint32_t kFullImageY = 0x0B0D;
inline constexpr std::uint32_t kFullImageU = 0x0B0E;

// Width, height and bit depth as the info header gives them, checked.
struct Mp8Geometry {
    std::uint32_t width = 0;
    std::uint32_t height = 0;      // lines, whichever way they run
    std::uint64_t pixelCount = 0;  // width x height: the bytes the caller supplies
    std::uint64_t imageSize = 0;   // height x rows padded to 4 bytes
};

// Nothing unless the info header describes an 8-bit image with a positive
// width, a height other than 0 and an image size within kMaxMp8ImageSize.
std::optional<Mp8Geometry> Mp8GeometryOf(std::span<const std::uint8_t, kBitmapInfoSize> info);

// The plain 1080 bytes in front of the pixel rows.
void BuildMp8Header(std::span<std::uint8_t, kMp8HeaderSize> header,
                    std::span<const std::uint8_t, kBitmapInfoSize> info, std::uint32_t imageSize);

}  // namespace ostrevan
