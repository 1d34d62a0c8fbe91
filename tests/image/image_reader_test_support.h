#pragma once

// A loading harness shared by the image reader tests.

#include "ImageReaders.h"

#include <cstdint>
#include <string>
#include <vector>

namespace brimvo::test {

// What a reader hands back, with the buffer it filled.
struct LoadResult {
    std::int32_t result = 0;
    std::uint32_t first = 0;
    std::uint32_t last = 0;
    std::vector<std::uint8_t> buffer;
};

// Marks an out value the reader was not meant to touch.
inline constexpr std::uint32_t UntouchedLast = 0xA5A5A5A5u;
inline constexpr std::uint8_t Fill = 0xFF;

// Runs the reader on a buffer of size bytes filled with Fill, window start
// start, and last preset to UntouchedLast.
LoadResult Load(ImageReader reader, const std::string& path, std::uint32_t start,
                std::uint32_t size);

std::string Hex32(std::uint32_t value);

}  // namespace brimvo::test
