/*
 * Holds the twenty P89LPC9xx configuration edits, each with its profile key, label, default text
 * and offset in the 64-byte block. BuildP89Block repairs each text with '0' and reads it into its
 * offset. ReadP89Settings and WriteP89Settings keep the texts in the fmP89LPC9xxFuseSetting
 * section, keyed by edit name.
 */
#include "P89Lpc9xxFuse.h"

#include "HexEditValue.h"
#include "PrivateProfile.h"

namespace brimvo {

namespace {

constexpr const char* Section = "fmP89LPC9xxFuseSetting";

// Sectors 0-7 at bytes 8-15, sectors 8-15 at bytes 24-31.
const std::array<P89Edit, P89EditCount> Edits = {{
    {"medUCFG1", "UCFG1:", "63", 0},          {"medUCFG2", "UCFG2:", "00", 1},
    {"medBootVector", "BootVector:", "00", 2}, {"medStatusByte", "StatusByte:", "00", 3},
    {"medSector0", "Sector0:", "00", 8},      {"medSector1", "Sector1:", "00", 9},
    {"medSector2", "Sector2:", "00", 10},     {"medSector3", "Sector3:", "00", 11},
    {"medSector4", "Sector4:", "00", 12},     {"medSector5", "Sector5:", "00", 13},
    {"medSector6", "Sector6:", "00", 14},     {"medSector7", "Sector7:", "00", 15},
    {"medSector8", "Sector8:", "00", 24},     {"medSector9", "Sector9:", "00", 25},
    {"medSectorA", "Sector10:", "00", 26},    {"medSectorB", "Sector11:", "00", 27},
    {"medSectorC", "Sector12:", "00", 28},    {"medSectorD", "Sector13:", "00", 29},
    {"medSectorE", "Sector14:", "00", 30},    {"medSectorF", "Sector15:", "00", 31},
}};

}  // namespace

const std::array<P89Edit, P89EditCount>& P89Edits()
{
    return Edits;
}

P89Texts P89DefaultTexts()
{
    // Only UCFG1 has a default other than "00": it defaults to "63".
    P89Texts texts;
    for (std::size_t k = 0; k < Edits.size(); ++k)
        texts[k] = Edits[k].defaultText;
    return texts;
}

std::string P89RepairedText(const std::string& text)
{
    // '0' is the fill, so a blank or masked character reads as a zero digit.
    return PaddedHexEditText(text, '0');
}

P89Block BuildP89Block(const P89Texts& texts)
{
    P89Block block{};
    for (std::size_t k = 0; k < Edits.size(); ++k)
        block[Edits[k].blockOffset] = HexEditByte(P89RepairedText(texts[k]));
    return block;
}

P89Texts ReadP89Settings(const PrivateProfile& profile)
{
    P89Texts texts;
    for (std::size_t k = 0; k < Edits.size(); ++k)
        texts[k] = profile.ReadString(Section, Edits[k].name, Edits[k].defaultText);
    return texts;
}

void WriteP89Settings(PrivateProfile& profile, const P89Texts& texts)
{
    for (std::size_t k = 0; k < Edits.size(); ++k)
        profile.WriteString(Section, Edits[k].name, texts[k]);
}

}  // namespace brimvo
