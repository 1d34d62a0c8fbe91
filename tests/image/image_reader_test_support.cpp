/*
 * Runs a reader on a buffer prefilled with Fill, with first set to the window start and last
 * preset to UntouchedLast, so tests see which outputs it wrote; also formats fixed-width hex.
 */
#include "image_reader_test_support.h"

#include <cstdio>

namespace brimvo::test {

LoadResult Load(ImageReader reader, const std::string& path, std::uint32_t start,
                std::uint32_t size)
{
    LoadResult loaded;
    loaded.buffer.assign(size, Fill);
    loaded.first = start;
    loaded.last = UntouchedLast;
    loaded.result = reader(path, loaded.buffer.data(), size, loaded.first, loaded.last);
    return loaded;
}

std::string Hex32(std::uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

}  // namespace brimvo::test
