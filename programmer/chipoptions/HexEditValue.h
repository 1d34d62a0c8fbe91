#pragma once

// Values of the two-digit hexadecimal edits: the first two characters read as
// hex digits, where any other character (such as the edit mask's blank)
// counts 0.

#include <cstdint>
#include <string>

namespace brimvo {

std::uint8_t HexEditByte(const std::string& text);

// An edit's text as a padding edit reads it: fill in front until it has two
// characters, each of the first two that is no hex digit replaced by fill.
std::string PaddedHexEditText(const std::string& text, char fill);

}  // namespace brimvo
