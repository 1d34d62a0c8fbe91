#pragma once

// What the handheld's boot program finds in a firmware-update slot when the
// operator asks it to update: the header sector (header, information block)
// and the code it names, checked as the boot program checks them.

#include "Handheld.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace handheldsim {

struct UpdateSlotContent {
    std::array<std::uint8_t, 128> Header{};
    std::array<std::uint8_t, 256> Info{};
    std::vector<std::uint8_t> Code;  // the header's code length
};

// Nothing, with the reason in why, when the slot holds no usable update.
std::optional<UpdateSlotContent> FirmwareInUpdateSlot(Handheld& handheld, std::uint32_t k, std::string& why);

}  // namespace handheldsim
