#pragma once

// Loading a program file into the engine's image: the reader chosen by the
// file's extension, the window starts tried in turn, the image range, the
// file's time and names; the LPC crystal value; and the file dialogs'
// filters.

#include "ImageReaders.h"
#include "ProgramFileLoad.h"

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>

namespace brimvo {

class rscom;

// The crystal value when the crystal edit is blank.
inline constexpr std::int32_t DefaultCrystalKHz = 20000;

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

// A file dialog's filter: the description, then the extensions' case-blind
// patterns in brackets ("File format:bin (*.[bB][iI][nN])").
std::string FileFilterText(const std::string& description, std::initializer_list<const char*> extensions);

}  // namespace brimvo
