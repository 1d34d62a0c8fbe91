#pragma once

// LPC2000 parts as the simulated boot ROM knows them: the identification J
// answers, on-chip SRAM and the user flash sectors of NXP's sector tables
// (the boot block is not a user sector and is never mapped here).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lpc2000sim {

inline constexpr std::uint32_t kRamBase = 0x40000000;
// The boot ROM's own variables sit below this address.
inline constexpr std::uint32_t kRamUserBase = 0x40000200;
// ... and its stack in the top 256 bytes of SRAM.
inline constexpr std::uint32_t kRamTopReserve = 256;

struct Part {
    std::string name;        // "LPC2129"
    std::uint32_t id = 0;    // what J answers
    std::uint32_t ramBytes = 0;
    std::vector<std::uint32_t> sectorBytes;  // user sectors from address 0
    std::uint8_t bootMajor = 2;
    std::uint8_t bootMinor = 1;
    // The parts with 8 KiB sectors also copy 8192 bytes at once.
    bool copies8192 = false;

    std::uint32_t FlashBytes() const;
    std::uint32_t SectorStart(std::size_t sector) const;
    // The sector holding a flash address; empty outside the user flash.
    std::optional<std::size_t> SectorOf(std::uint32_t address) const;
};

const std::vector<Part>& KnownParts();
std::optional<Part> FindPart(std::string_view name);  // "LPC2129" or "2129"

}  // namespace lpc2000sim
