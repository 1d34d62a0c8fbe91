/*
 * Converts between the AVR lock-mode list choices, the lock-byte hex edit and the 32-bit fuse and
 * lock values, and keeps the choices and fuse texts in the fmAvrFuseSetting profile section. Each
 * list item names the bits it clears in the lock byte. LockBitsOfItems clears those bits, and
 * ItemsOfLockText reads a lock byte back into items, so the two agree: items {0, 2, 2} give low
 * byte 0xC3, and "C3" reads back as {0, 2, 2}.
 */
#include "AvrFuse.h"

#include "HexEditValue.h"
#include "PrivateProfile.h"

namespace brimvo {

namespace {

constexpr const char* Section = "fmAvrFuseSetting";

const std::array<AvrLockList, AvrLockListCount> Lists = {{
    {"cbLBMode",
     {"LockMode1:  没有加密，可以编程和读出", "LockMode2:  阻止编程,可以读出。再次编程前需擦除",
      "LockMode3:  阻止编程和校验。再次编程前需擦除", nullptr},
     {0x00, 0x01, 0x03, 0x00}},
    {"cbBLB0",
     {"BLB0 Mode1: 允许读写用户区(App)", "BLB0 Mode2: 只允许读用户区(App),禁止写",
      "BLB0 Mode3: 禁止写用户区(App),禁止从Boot区读App区", "BLB0 Mode4: 只允许写用户区(App),禁止从Boot区读App区"},
     {0x00, 0x04, 0x0C, 0x08}},
    {"cbBLB1",
     {"BLB1 Mode1: 允许读写启动区(Boot)", "BLB1 Mode2: 只允许读启动区(Boot),禁止写",
      "BLB1 Mode3: 禁止写写启动区(Boot),禁止从App区读Boot区", "BLB1 Mode4: 只允许写启动区(Boot),禁止从App区读Boot区"},
     {0x00, 0x10, 0x30, 0x20}},
}};

bool IsItemOf(const AvrLockList& list, int item)
{
    // A null entry marks the end of a shorter list, so cbLBMode has only items 0 to 2.
    return item >= 0 && item < 4 && list.items[static_cast<std::size_t>(item)] != nullptr;
}

// Two bits of the lock byte to a boot-lock list item: 11, 10, 00, 01.
int BootLockItem(unsigned bits)
{
    static constexpr std::array<int, 4> items = {2, 3, 1, 0};
    // Only the low two bits choose the item; the table order follows the clearedBits of each
    // boot-lock list.
    return items[bits & 3u];
}

}  // namespace

const std::array<AvrLockList, AvrLockListCount>& AvrLockLists()
{
    return Lists;
}

std::uint32_t LockBitsOfItems(const AvrLockItems& items)
{
    // The defaults {3, 2, 2} clear 0x0C and 0x30, giving 0xFFFFFFC3.
    std::uint32_t bits = 0xFFFFFFFFu;
    for (std::size_t k = 0; k < Lists.size(); ++k)
        if (IsItemOf(Lists[k], items[k]))
            bits &= ~static_cast<std::uint32_t>(Lists[k].clearedBits[static_cast<std::size_t>(items[k])]);
    return bits;
}

AvrLockItems ItemsOfLockText(const std::string& text)
{
    const unsigned value = HexEditByte(PaddedHexEditText(text, 'F'));
    const unsigned lockMode = value & 3u;
    // Lock bits 11 select item 0, 10 select item 1, and both 00 and 01 select item 2.
    const int lockItem = lockMode == 3 ? 0 : lockMode == 2 ? 1 : 2;
    return {lockItem, BootLockItem(value >> 2), BootLockItem(value >> 4)};
}

AvrFuseValues BuildFuseValues(const AvrFuseSettings& s)
{
    const std::uint32_t e = HexEditByte(s.medFuseE);
    const std::uint32_t h = HexEditByte(s.medFuseH);
    const std::uint32_t l = HexEditByte(s.medFuseL);
    // For example, E=FD, H=DE and L=62 give 0xFFFDDE62; the lock bits come from the list items,
    // not from any lock text.
    return {((e * 256 + h) * 256 + l) | 0xFF000000u, LockBitsOfItems(s.lockItems)};
}

AvrFuseSettings ReadAvrFuseSettings(const PrivateProfile& profile)
{
    AvrFuseSettings s;
    // Each value falls back to the default-constructed setting when read.
    for (std::size_t k = 0; k < Lists.size(); ++k)
        s.lockItems[k] = profile.ReadInteger(Section, Lists[k].name, s.lockItems[k]);
    s.medFuseL = profile.ReadString(Section, "medFuseL", s.medFuseL);
    s.medFuseH = profile.ReadString(Section, "medFuseH", s.medFuseH);
    s.medFuseE = profile.ReadString(Section, "medFuseE", s.medFuseE);
    return s;
}

void WriteAvrFuseSettings(PrivateProfile& profile, const AvrFuseSettings& s)
{
    for (std::size_t k = 0; k < Lists.size(); ++k)
        profile.WriteInteger(Section, Lists[k].name, s.lockItems[k]);
    profile.WriteString(Section, "medFuseL", s.medFuseL);
    profile.WriteString(Section, "medFuseH", s.medFuseH);
    profile.WriteString(Section, "medFuseE", s.medFuseE);
}

}  // namespace brimvo
