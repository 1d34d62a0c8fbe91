#pragma once

// Loading a program file into an image buffer that stands for a window of
// the target's address space: the reader chosen by the file's extension, the
// window starts tried in turn, the loaded range, the file's time and names.
// The engine's image and the project builder's private one both load here.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace brimvo {

// Window starts tried in turn: flat files, STM32 flash, STM32 SRAM.
inline constexpr std::array<std::uint32_t, 8> DefaultBaseCandidates = {0, 0x08000000, 0x20000000, 0, 0, 0, 0, 0};
// A program file fills at most this much of an image.
inline constexpr std::uint32_t ProgramFileWindow = 0x80000;
// FileName keeps at most this many bytes of the file's name.
inline constexpr std::size_t FileNameLimit = 64;

// The name part of the path, cut to its last FileNameLimit bytes (never in
// the middle of a UTF-8 character).
std::string FileNamePart(const std::string& path);

struct ProgramFileLoad {
    // ImageLength, or -1. With an unknown extension there is no reader and
    // the result is -1 while the file's time and names are still taken.
    std::int32_t length = -1;
    bool hasReader = false;
    std::uint32_t base = 0;   // ImageBase
    std::uint32_t start = 0;  // ImageStart
    std::uint32_t end = 0;    // ImageEnd, inclusive
    std::optional<std::uint32_t> fileTime;  // seconds since 2000
    std::string fileName;
    std::string filePath;
};

// Reads the file into image (at least ProgramFileWindow bytes, filled by the
// caller), trying the window starts in turn (a raw binary gets one try at
// 0). A failed reader leaves in the buffer what it stored.
ProgramFileLoad LoadProgramFileInto(std::span<std::uint8_t> image, const std::string& path,
                                    std::span<const std::uint32_t> candidates);

}  // namespace brimvo
