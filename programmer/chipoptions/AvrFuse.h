#pragma once

// AVR fuses and lock bits as the handheld programmer writes them: the fuse
// edits, the three lock-mode lists and the lock-byte edit that mirrors them.

#include <array>
#include <cstdint>
#include <string>

namespace brimvo {

class PrivateProfile;

// Lists cbLBMode, cbBLB0, cbBLB1, in this order.
inline constexpr std::size_t AvrLockListCount = 3;
// An item index of a list; out of range (such as -1 or the saved default 3
// of cbLBMode) means no choice, which clears nothing.
using AvrLockItems = std::array<int, AvrLockListCount>;

struct AvrLockList {
    const char* name;
    std::array<const char*, 4> items;          // null where the list ends
    std::array<std::uint8_t, 4> clearedBits;   // bits each item clears in the lock byte
};
const std::array<AvrLockList, AvrLockListCount>& AvrLockLists();

struct AvrFuseSettings {
    AvrLockItems lockItems{3, 2, 2};
    std::string medFuseL = "FF";
    std::string medFuseH = "FF";
    std::string medFuseE = "FF";

    bool operator==(const AvrFuseSettings&) const = default;
};

// 0xFFFFFFFF with the chosen items' bits cleared; the low byte is the lock byte.
std::uint32_t LockBitsOfItems(const AvrLockItems& items);
// The items the lock-byte edit selects: a text shorter than two characters is
// padded in front with F, and a character that is no hex digit reads F.
AvrLockItems ItemsOfLockText(const std::string& text);

struct AvrFuseValues {
    std::uint32_t FuseValue = 0;  // 0xFF000000 + E << 16 + H << 8 + L
    std::uint32_t LockBits = 0;
};
AvrFuseValues BuildFuseValues(const AvrFuseSettings& settings);

// Section fmAvrFuseSetting.
AvrFuseSettings ReadAvrFuseSettings(const PrivateProfile& profile);
void WriteAvrFuseSettings(PrivateProfile& profile, const AvrFuseSettings& settings);

}  // namespace brimvo
