#pragma once

// The STM32 option bytes as the engine writes them: eight values, each
// followed by its complement, in the order of the option area.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace brimvo {

using Stm32OptionBlock = std::array<std::uint8_t, 16>;

// Texts of the edits in the area's order: RDP, USER, DATA0, DATA1, WRP0,
// WRP1, WRP2, WRP3. Each value is the first two characters read as hex
// digits, any other character (such as the mask's blank) counting 0.
using Stm32OptionTexts = std::array<std::string, 8>;

Stm32OptionBlock PackStm32OptionBytes(const Stm32OptionTexts& texts);

// The value a byte's eight check boxes show for an edit's text: a text
// shorter than two characters gets "F" in front, a first or second
// character that is no hexadecimal digit counts F.
std::uint8_t OptionByteForBoxes(const std::string& text);

// The caption of the USER box for bit 0-7 in its present state (checked:
// the bit is 0). Nothing for a language other than 0 and 1.
std::optional<std::string> UserBitCaption(int bit, bool checked, int language);
// The flash range (KiB) that bit b of WRPn guards, as its box shows it.
std::string WrpBitCaption(int n, int b);

// What the IAP loader is burnt with: read protection on (RDP 0x5A), every
// other option byte 0xFF.
inline constexpr Stm32OptionBlock BurnIapOptionBytes = {0x5A, 0xA5, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00,
                                                        0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00};

}  // namespace brimvo
