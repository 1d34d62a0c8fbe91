#include "UpdateSlots.h"

#include <cstring>

namespace handheldsim {

namespace {

constexpr std::uint32_t CodeSectors = 480;

}  // namespace

std::uint32_t Handheld::UpdateBase(std::uint32_t k) const
{
    if (settings_.DeviceTypeName.compare(0, 4, "mini") == 0)
        return 0;
    return 0x8000 + 0x2000 + (k % 16) * (0x40000 / 512);
}

std::optional<UpdateSlotContent> FirmwareInUpdateSlot(Handheld& handheld, std::uint32_t k, std::string& why)
{
    const std::uint32_t base = handheld.UpdateBase(k);
    const Sector header = handheld.StoreSector(base + CodeSectors);
    if (std::memcmp(header.data(), "vispcode", 8) != 0) {
        why = "no update header";
        return std::nullopt;
    }
    const std::uint32_t length = std::uint32_t(header[20]) | std::uint32_t(header[21]) << 8 |
                                 std::uint32_t(header[22]) << 16 | std::uint32_t(header[23]) << 24;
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
    for (std::uint32_t done = 0; done < length; done += 512) {
        const Sector sector = handheld.StoreSector(base + done / 512);
        std::memcpy(content.Code.data() + done, sector.data(), std::min<std::size_t>(512, length - done));
    }
    return content;
}

}  // namespace handheldsim
