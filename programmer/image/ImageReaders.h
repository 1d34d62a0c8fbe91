#pragma once

// Readers that load a firmware image file into a buffer standing for a window
// of the target's address space: buffer byte i is address first + i on entry,
// for size bytes. A reader writes only the bytes the file defines; the caller
// fills the buffer first (0xFF, or 0x00 for STM8 parts).
//
// On success the result is the highest stored address minus the window start
// given in (so result + 1 bytes run from the window start to the last byte),
// first is the lowest and last the highest stored address. ReadBinFile leaves
// first at the window start. On failure the result is one of the negative codes
// below and first and last are left as they were; bytes stored before a read
// stopped stay in the buffer. Windows are expected to stay below 2 GiB so that
// every success fits the result.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace brimvo {

// Nothing of the file fits this window; the caller may try another start.
inline constexpr std::int32_t ReadNothingInWindow = -1;
// No such file, or not a regular file (a pipe, a device, a folder).
inline constexpr std::int32_t ReadNoSuchFile = -100;
// The file is there but cannot be opened, sized, mapped or read, or it is a
// text file larger than 64 MiB.
inline constexpr std::int32_t ReadAccessError = -101;
// Also an Intel HEX record line (':') that fails its length or checksum.
inline constexpr std::int32_t ReadFormatError = -102;
// Also an S-record line ('S' and a digit) that fails its length or checksum.
inline constexpr std::int32_t ReadBadLineOrCount = -103;

using ImageReader = std::int32_t (*)(const std::string& fileName, std::uint8_t* buffer,
                                     std::uint32_t size, std::uint32_t& first,
                                     std::uint32_t& last);

std::int32_t ReadIntelHexFile(const std::string& fileName, std::uint8_t* buffer,
                              std::uint32_t size, std::uint32_t& first, std::uint32_t& last);
std::int32_t ReadSRecordFile(const std::string& fileName, std::uint8_t* buffer,
                             std::uint32_t size, std::uint32_t& first, std::uint32_t& last);
std::int32_t ReadTiTxtFile(const std::string& fileName, std::uint8_t* buffer,
                           std::uint32_t size, std::uint32_t& first, std::uint32_t& last);
std::int32_t ReadIarSimFile(const std::string& fileName, std::uint8_t* buffer,
                            std::uint32_t size, std::uint32_t& first, std::uint32_t& last);
std::int32_t ReadBinFile(const std::string& fileName, std::uint8_t* buffer,
                         std::uint32_t size, std::uint32_t& first, std::uint32_t& last);

// The reader for each file-name extension (lower case, with its dot).
struct ImageReaderChoice {
    std::string_view extension;
    ImageReader reader;
};
inline constexpr std::array<ImageReaderChoice, 6> ImageReadersByExtension = {{
    {".hex", ReadIntelHexFile},
    {".a79", ReadIntelHexFile},
    {".sim", ReadIarSimFile},
    {".txt", ReadTiTxtFile},
    {".s19", ReadSRecordFile},
    {".bin", ReadBinFile},
}};

// The file's extension with its dot, in lower case (ASCII); empty when the
// name part has no dot.
std::string LowerCaseExtension(const std::string& path);

// The reader for the file's extension, or nullptr when there is none.
ImageReader ReaderForFileName(const std::string& path);

}  // namespace brimvo
