/*
 * Builds the three parts of an update file from seeded random bytes and writes them as one file:
 * header, then information block, then code. The code therefore starts at offset 384 (128 + 256).
 */
#include "UpdateFiles.h"

#include <cstring>

namespace handheldtest {

VkpParts MakeVkp(std::size_t codeLength, std::uint32_t seed)
{
    VkpParts parts;
    parts.header = testsupport::RandomBytes(128, seed);
    std::memcpy(parts.header.data(), "vispcode", 8);
    // The code length goes in bytes 20-23, low byte first. For example, 0x1234 gives 34 12 00 00.
    // Bits above 32 are dropped.
    for (int i = 0; i < 4; ++i)
        parts.header[20 + i] = static_cast<std::uint8_t>(codeLength >> (8 * i));
    parts.info = testsupport::RandomBytes(256, seed + 1);
    // Seeds seed, seed + 1 and seed + 2 keep the three parts from repeating each other.
    parts.code = testsupport::RandomBytes(codeLength, seed + 2);
    return parts;
}

testsupport::Bytes WriteVkp(const std::filesystem::path& path, const VkpParts& parts)
{
    testsupport::Bytes bytes = parts.header;
    bytes.insert(bytes.end(), parts.info.begin(), parts.info.end());
    bytes.insert(bytes.end(), parts.code.begin(), parts.code.end());
    testsupport::WriteFile(path, bytes);
    return bytes;
}

}  // namespace handheldtest
