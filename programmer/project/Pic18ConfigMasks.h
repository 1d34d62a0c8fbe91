#pragma once

// The configuration-byte masks of the PIC18 parts the handheld programs
// (CONFIG1L to CONFIG7H; bits a part does not implement are cleared).

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace brimvo {

using Pic18Masks = std::array<std::uint8_t, 64>;

struct Pic18ConfigMaskRow {
    std::string name;
    Pic18Masks masks;
};

// 54 rows.
const std::vector<Pic18ConfigMaskRow>& Pic18ConfigMasks();

// The masks of the part whose name is exactly the device type; nothing for a
// part not in the table (its configuration bytes are then kept as read).
std::optional<Pic18Masks> Pic18MasksFor(const std::string& deviceType);

}  // namespace brimvo
