#pragma once

// The P89LPC9xx configuration the handheld programmer writes: user
// configuration bytes, boot vector, status byte and the sixteen sector
// security bytes, as twenty two-digit edits and the 64-byte block a project
// file carries.

#include <array>
#include <cstdint>
#include <string>

namespace brimvo {

class PrivateProfile;

inline constexpr std::size_t P89EditCount = 20;

struct P89Edit {
    const char* name;   // the edit and its settings key
    const char* label;
    const char* defaultText;
    std::size_t blockOffset;
};
// medUCFG1, medUCFG2, medBootVector, medStatusByte, medSector0 ... medSectorF.
const std::array<P89Edit, P89EditCount>& P89Edits();

// The edits' texts in the order of P89Edits().
using P89Texts = std::array<std::string, P89EditCount>;
P89Texts P89DefaultTexts();

// An edit's text as the block reads it: "0" in front until it has two
// characters, each of the first two that is no hex digit replaced by "0".
std::string P89RepairedText(const std::string& text);

using P89Block = std::array<std::uint8_t, 64>;
// Each text padded in front with '0' to two characters, any character that is
// no hex digit read as '0'; bytes nobody names stay 0.
P89Block BuildP89Block(const P89Texts& texts);

// Section fmP89LPC9xxFuseSetting.
P89Texts ReadP89Settings(const PrivateProfile& profile);
void WriteP89Settings(PrivateProfile& profile, const P89Texts& texts);

}  // namespace brimvo
