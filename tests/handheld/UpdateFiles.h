#pragma once

// Update files (".vkp") as a firmware vendor would ship them, and broken ones.

#include "TestFiles.h"

#include <cstdint>
#include <filesystem>
#include <string>

namespace handheldtest {

struct VkpParts {
    testsupport::Bytes header;  // 128 bytes
    testsupport::Bytes info;    // 256 bytes
    testsupport::Bytes code;
};

// "vispcode", the code length at byte 20, other header bytes and the
// information block filled with recognisable values.
VkpParts MakeVkp(std::size_t codeLength, std::uint32_t seed);

// Writes header, info and code; the file's bytes.
testsupport::Bytes WriteVkp(const std::filesystem::path& path, const VkpParts& parts);

}  // namespace handheldtest
