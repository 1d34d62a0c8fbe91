#include "Stm32OptionBytes.h"

#include "HexEditValue.h"

namespace brimvo {

Stm32OptionBlock PackStm32OptionBytes(const Stm32OptionTexts& texts)
{
    Stm32OptionBlock block{};
    for (std::size_t k = 0; k < texts.size(); ++k) {
        const std::uint8_t value = HexEditByte(texts[k]);
        block[2 * k] = value;
        block[2 * k + 1] = static_cast<std::uint8_t>(0xFF - value);
    }
    return block;
}

}  // namespace brimvo
