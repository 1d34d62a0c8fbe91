#pragma once

// Loading a program file into the engine's image: the reader chosen by the
// file's extension, the window starts tried in turn, the image range, the
// file's time and names; and the LPC crystal value.

#include "ImageReaders.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace brimvo {

class rscom;

// Window starts tried in turn: flat files, STM32 flash, STM32 SRAM.
inline constexpr std::array<std::uint32_t, 8> DefaultBaseCandidates = {0, 0x08000000, 0x20000000, 0, 0, 0, 0, 0};
// A program file fills at most this much of the engine's image.
inline constexpr std::uint32_t ProgramFileWindow = 0x80000;
// FileName keeps at most this many bytes of the file's name.
inline constexpr std::size_t FileNameLimit = 64;
// The crystal value when the crystal edit is blank.
inline constexpr std::int32_t DefaultCrystalKHz = 20000;

// The name part of the path, cut to its last FileNameLimit bytes (never in
// the middle of a UTF-8 character).
std::string FileNamePart(const std::string& path);

// Loads the file into the engine's image, trying the window starts in turn
// (a raw binary gets one try at 0), and sets ImageLength, ImageBase,
// ImageStart, ImageEnd, the file times, FileName and FilePath. Returns
// ImageLength, or -1: nothing changed when a reader failed (the buffer holds
// what the failed reads stored); with an unknown extension the file's time
// and names are still taken.
std::int32_t LoadProgramImage(rscom& engine, const std::string& path, std::span<const std::uint32_t> candidates);

// The crystal edit's text as kHz: blanks around are ignored, a blank text
// gives DefaultCrystalKHz. Throws std::invalid_argument for anything else
// that is not a decimal number.
std::int32_t CrystalValue(const std::string& text);

// "*" + extension with each letter as a set of both cases ("*.[hH][eE][xX]"),
// for file dialogs that would otherwise tell case apart.
std::string CaseBlindPattern(const std::string& extension);

}  // namespace brimvo
