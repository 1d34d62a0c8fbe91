#include "HexEditValue.h"

#include "Helpers.h"

namespace brimvo {

std::uint8_t HexEditByte(const std::string& text)
{
    const int high = text.size() > 0 ? HexDigitValue(text[0]) : 0;
    const int low = text.size() > 1 ? HexDigitValue(text[1]) : 0;
    return static_cast<std::uint8_t>(high * 16 + low);
}

}  // namespace brimvo
