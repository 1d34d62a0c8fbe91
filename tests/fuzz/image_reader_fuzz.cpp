#include "image_reader_fuzz.h"

#include "input_file.h"

#include <cstdint>
#include <memory>
#include <string>

namespace brimvo::fuzz {

namespace {

constexpr std::uint32_t UntouchedLast = 0xA5A5A5A5u;
constexpr std::size_t WindowBytes = 6;

bool IsKnownFailure(std::int32_t result)
{
    return result == ReadNothingInWindow || result == ReadNoSuchFile ||
           result == ReadAccessError || result == ReadFormatError || result == ReadBadLineOrCount;
}

}  // namespace

int FuzzImageReader(ImageReader reader, const std::uint8_t* data, std::size_t size)
{
    if (size < WindowBytes)
        return 0;
    static fuzzsupport::InputFile file("image");
    const std::uint32_t start = std::uint32_t{data[0]} | std::uint32_t{data[1]} << 8 |
                                std::uint32_t{data[2]} << 16 | std::uint32_t{data[3]} << 24;
    const std::uint32_t windowSize = std::uint32_t{data[4]} | std::uint32_t{data[5]} << 8;
    const std::string& path = file.Write(data + WindowBytes, size - WindowBytes);

    // Exactly windowSize bytes, so that AddressSanitizer sees any stray write.
    const std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[windowSize]);
    std::uint32_t first = start;
    std::uint32_t last = UntouchedLast;
    const std::int32_t result = reader(path, buffer.get(), windowSize, first, last);

    if (result < 0) {
        if (!IsKnownFailure(result) || first != start || last != UntouchedLast)
            __builtin_trap();
        return 0;
    }
    const bool inWindow = first >= start && last >= first && last - start < windowSize &&
                          last - start == static_cast<std::uint32_t>(result);
    if (!inWindow)
        __builtin_trap();
    return 0;
}

}  // namespace brimvo::fuzz
