/*
 * Reads and checks the firmware update in slot k of the handheld's store. The header sector sits
 * just after a 480-sector code area at the slot's base. It must start with a fixed tag, give a
 * code length that fits that area, and be zero after byte 384. Its first 128 bytes become Header
 * and the next 256 become Info, and the code is then copied from the slot base.
 */
#include "UpdateSlots.h"

#include "DeviceCipher.h"

#include <cstring>

namespace handheldsim {

namespace {

constexpr std::uint32_t CodeSectors = 480;

}  // namespace

std::optional<UpdateSlotContent> FirmwareInUpdateSlot(Handheld& handheld, std::uint32_t k, std::string& why)
{
    const std::uint32_t base = handheld.UpdateBase(k);
    const Sector header = handheld.StoreSector(base + CodeSectors);
    if (std::memcmp(header.data(), "vispcode", 8) != 0) {
        why = "no update header";
        return std::nullopt;
    }
    // The length is read with Le32 at byte 20 of the header. Zero, or more than 480 × 512 = 245760
    // bytes, is refused.
    const std::uint32_t length = Le32(header.data() + 20);
    if (length == 0 || length > CodeSectors * 512) {
        why = "bad code length " + std::to_string(length);
        return std::nullopt;
    }
    for (std::size_t i = 384; i < header.size(); ++i)
        if (header[i] != 0) {
            why = "header sector not zero after the information block";
            return std::nullopt;
        }
    UpdateSlotContent content;
    std::memcpy(content.Header.data(), header.data(), 128);
    std::memcpy(content.Info.data(), header.data() + 128, 256);
    content.Code.resize(length);
    // The last sector may be partial. With length 1000, sector 0 gives 512 bytes and sector 1
    // gives the remaining 488.
    for (std::uint32_t done = 0; done < length; done += 512) {
        const Sector sector = handheld.StoreSector(base + done / 512);
        std::memcpy(content.Code.data() + done, sector.data(), std::min<std::size_t>(512, length - done));
    }
    return content;
}

}  // namespace handheldsim
