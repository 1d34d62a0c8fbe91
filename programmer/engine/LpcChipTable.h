#pragma once

// The LPC2000 parts the ISP client knows, with their flash sector layouts,
// and the UU-encoding of the ISP data lines. Plain data and functions.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace brimvo {

// Sector s is SizeKiB large in the first pair whose Bound is greater than s.
struct LpcSectorPair {
    std::uint8_t Bound;
    std::uint8_t SizeKiB;
};

struct LpcPart {
    std::uint32_t PartId;        // what J answers
    std::array<char, 16> Name;   // "LPC2103", NUL-padded
    std::uint32_t FlashBytes;    // for reference only
    std::uint32_t SectorCount;   // user sectors (the boot block is not one)
    std::array<LpcSectorPair, 4> Layout;
    std::uint32_t RamBytes;      // on-chip SRAM from 0x40000000
};

extern const std::array<LpcPart, 32> LpcChipTable;

// The part number of the row whose ID, written in decimal, equals the text
// (2103 for LPC2103), and that row in chipRow; 0 and no row when none does.
int LookupLpcPart(std::string_view partIdText, std::optional<std::size_t>& chipRow);

// The number of the last user sector of the row; 0 when there is no row.
std::uint32_t LpcLastSector(std::optional<std::size_t> chipRow);

// Size in KiB of sector s of the part (by its layout pairs).
std::uint32_t LpcSectorSizeKiB(const LpcPart& part, std::uint32_t sector);

// The sector that holds address, counting on past the user sectors (a
// result of SectorCount or more lies beyond the user flash).
std::uint32_t LpcSectorOf(const LpcPart& part, std::uint32_t address);

// One UU-encoded line of at most 45 bytes (more are cut to 45), with CR LF:
// the count character, then four characters per three bytes; a six-bit 0 is
// written as '`'. Returns the number of bytes encoded.
std::size_t UuEncodeLine(std::span<const std::uint8_t> bytes, std::string& line);

}  // namespace brimvo
