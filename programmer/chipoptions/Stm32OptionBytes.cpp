/*
 * Packs the eight STM32 option-byte edit texts into the 16-byte block the engine writes, and
 * builds the captions of the USER and WRP check boxes. Packing and the boxes read the same texts
 * through the hex-edit helpers.
 */
#include "Stm32OptionBytes.h"

#include "HexEditValue.h"

#include <cstdio>

namespace brimvo {

Stm32OptionBlock PackStm32OptionBytes(const Stm32OptionTexts& texts)
{
    Stm32OptionBlock block{};
    // Each value goes to the even offset and its complement to the next one: a value of 0x5A at
    // index k=0 gives bytes 0 and 1 of 0x5A, 0xA5.
    for (std::size_t k = 0; k < texts.size(); ++k) {
        const std::uint8_t value = HexEditByte(texts[k]);
        block[2 * k] = value;
        block[2 * k + 1] = static_cast<std::uint8_t>(0xFF - value);
    }
    return block;
}

std::uint8_t OptionByteForBoxes(const std::string& text)
{
    // The text is padded with 'F' before it is read, so the boxes see a short text differently
    // from the packed block.
    return HexEditByte(PaddedHexEditText(text, 'F'));
}

std::optional<std::string> UserBitCaption(int bit, bool checked, int language)
{
    struct Texts {
        const char* englishChecked;
        const char* englishUnchecked;
        const char* chineseChecked;
        const char* chineseUnchecked;
    };
    static constexpr Texts described[] = {
        {"Bit0=0: Hardware watchdog (IWDG started after reset).",
         "Bit0=1: Software watchdog (IWDG no started after reset).", "Bit0=0: 硬狗(IWDG复位后即自动启动).",
         "Bit0=1: 软狗 (IWDG须程序启动)."},
        {"Bit1=0: Reset generated when entering Stop mode", "Bit1=1: No reset generated when entering Stop mode",
         "Bit1=0: 进入STOP模式时产生复位(禁止进入STOP模式)", "Bit1=1: 进入STOP模式时不产生复位"},
        {"Bit2=0: Reset generated when entering Standby mode",
         "Bit2=1: No reset generated when entering Standby mode",
         "Bit2=0: 进入Standby模式时产生复位(禁止进入Standby模式)", "Bit2=1: 进入Standby模式时不产生复位"},
    };
    // Only languages 0 (Chinese) and 1 (English) and bits 0 to 7 have a caption.
    if ((language != 0 && language != 1) || bit < 0 || bit > 7)
        return std::nullopt;
    // Bits 3 to 7 get a bare caption: bit 5 checked gives "Bit5=0".
    if (bit >= 3)
        return "Bit" + std::to_string(bit) + (checked ? "=0" : "=1");
    const Texts& texts = described[bit];
    if (language == 1)
        return checked ? texts.englishChecked : texts.englishUnchecked;
    return checked ? texts.chineseChecked : texts.chineseUnchecked;
}

std::string WrpBitCaption(int n, int b)
{
    if (n == 3 && b == 7)
        return "124-511";
    // Each bit guards four KiB from 32 per register: n=1, b=2 gives 40, shown as "40-43"; %2d pads
    // single digits, so n=0, b=1 shows " 4- 7".
    const int first = 32 * n + 4 * b;
    char text[16];
    std::snprintf(text, sizeof text, "%2d-%2d", first, first + 3);
    return text;
}

}  // namespace brimvo
