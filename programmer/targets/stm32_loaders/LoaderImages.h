#pragma once

// The two STM32F1 loader images the programmer writes into chips.

#include <cstdint>
#include <span>

namespace brimvo {

// Placed in SRAM at RamLoaderAddress; the u32 at RamLoaderBaudOffset holds
// the job speed / 9600.
inline constexpr std::uint32_t RamLoaderAddress = 0x20000200;
inline constexpr std::size_t RamLoaderBaudOffset = 16;
// Burnt at the start of flash as a region of IapRegionSize bytes; the stamp
// takes IapStampSize bytes from IapStampOffset.
inline constexpr std::size_t IapRegionSize = 4096;
inline constexpr std::size_t IapStampOffset = 32;
inline constexpr std::size_t IapStampSize = 128;

std::span<const std::uint8_t> RamLoaderImage();
std::span<const std::uint8_t> IapLoaderImage();

}  // namespace brimvo
