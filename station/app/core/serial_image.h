#pragma once

// The serial-number image the machine sends with each note, turned into the
// 8-bit rows the data store keeps and the pages draw.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace ostrevan {

struct SerialImage {
    std::uint32_t rowBytes = 0;  // the width rounded up to a multiple of 8
    std::uint32_t height = 0;
    std::vector<std::uint8_t> pixels;  // rowBytes x height: 0xFF where a bit is set, else 0x00
};

// record is the image's record of column words as the data channel hands it
// over. Nothing when it is shorter than the column words of width, or when
// height exceeds the 32 rows a column word carries.
std::optional<SerialImage> UnpackSerialImage(std::span<const std::uint8_t> record, std::uint32_t width,
                                             std::uint32_t height);

}  // namespace ostrevan
