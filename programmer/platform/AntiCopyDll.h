#pragma once

// The user's serialisation library: a shared object that may change the image
// in place for one chip, given that chip's identity. It is loaded for each
// call and released right after, so a new file can replace it between chips.

#include <cstdint>
#include <string>

namespace brimvo {

// The export every such library provides, with C linkage:
//   int32_t Brimvo_AntiCopy(uint8_t *image, int32_t length, uint32_t start,
//                           uint8_t *idBuffer, int32_t idLength);
// image: byte 0 stands for address 0x08000000; length: bytes from start to
// the image's end; idBuffer: 1024 bytes, the chip's unique ID first.
// A result of 0 or more is success.
inline constexpr char AntiCopyExportName[] = "Brimvo_AntiCopy";
using AntiCopyFunction = std::int32_t (*)(std::uint8_t* image, std::int32_t length, std::uint32_t start,
                                          std::uint8_t* idBuffer, std::int32_t idLength);

// The library cannot be loaded; also an empty or relative file name, which
// would be looked for along the library search path or in the working folder.
inline constexpr std::int32_t AntiCopyLoadFailed = -10000;
// The library has no such export.
inline constexpr std::int32_t AntiCopyExportMissing = -10001;

// Loads fileName, calls its export with the other arguments and releases it;
// the export's own result, or one of the two codes above.
std::int32_t CallAntiCopyDll(const std::string& fileName, std::uint8_t* image, std::int32_t length,
                             std::uint32_t start, std::uint8_t* idBuffer, std::int32_t idLength);

}  // namespace brimvo
