#pragma once

// Values of the two-digit hexadecimal edits: the first two characters read as
// hex digits, where any other character (such as the edit mask's blank)
// counts 0.

#include <cstdint>
#include <string>

namespace brimvo {

std::uint8_t HexEditByte(const std::string& text);

}  // namespace brimvo
