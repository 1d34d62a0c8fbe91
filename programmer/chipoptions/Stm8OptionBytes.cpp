/*
 * Turns the STM8 option-byte edits of three families into settings, a 64-byte block and an STVP
 * import. Each family has a table of fields holding a pointer to its edit, its settings key, its
 * block offset and its STVP address. Defaults, block building, settings reading and writing, and
 * import all walk that same table, so a field added to a table reaches all of them. The STM8S
 * family alone adds complements and the TMU key; every family carries the fine-trim address.
 */
#include "Stm8OptionBytes.h"

#include "EngineText.h"
#include "Helpers.h"
#include "HexEditValue.h"
#include "ImageReaders.h"
#include "PrivateProfile.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <vector>

namespace brimvo {

namespace {

using T = Stm8OptionTexts;

// An imported file's first address must be this one.
constexpr std::uint32_t OptionArea = 0x4800;
constexpr std::uint32_t TmuKeyAddress = 0x4810;
constexpr std::size_t TmuKeyOffset = 32;
constexpr std::size_t TmuKeyBytes = 8;
constexpr std::size_t FineTrimOffset = 60;
// Size of the zero-filled import window, which the import indexes by each field's absolute
// address.
constexpr std::uint32_t ImportWindowSize = 0x80000;

constexpr const char* DefaultTmuKey = "C3A9E1B7D5F20846";
constexpr const char* DefaultFineTrim = "000000";

// STM8S values sit at odd offsets so the complement loop in BuildOptionBlock can fill the even
// offsets after them.
const std::vector<Stm8OptionField> Stm8SFields = {
    {&T::medSTMRDP, "medSTMRDP", 0, 0x4800},  {&T::medSTM8SUBC, "medSTM8SUBC", 1, 0x4801},
    {&T::medOpt2, "medOpt2", 3, 0x4803},      {&T::medOpt3, "medOpt3", 5, 0x4805},
    {&T::medOpt4, "medOpt4", 7, 0x4807},      {&T::medOpt5, "medOpt5", 9, 0x4809},
    {&T::medOpt6, "medOpt6", 11, 0x480B},     {&T::medOpt7, "medOpt7", 13, 0x480D},
    {&T::medOptBL, "medOptBL", 15, 0x487E},
};
// The L families keep each byte at its offset from the option area.
const std::vector<Stm8OptionField> Stm8L15xFields = {
    {&T::medSTMRDP, "medSTMRDP", 0, 0x4800}, {&T::medSTM8SUBC, "medSTM8SUBC", 2, 0x4802},
    {&T::medOpt2, "medOpt2", 7, 0x4807},     {&T::medOpt3, "medOpt3", 8, 0x4808},
    {&T::medOpt4, "medOpt4", 9, 0x4809},     {&T::medOpt5, "medOpt5", 10, 0x480A},
};
const std::vector<Stm8OptionField> Stm8L10xFields = {
    {&T::medSTMRDP, "medSTMRDP", 0, 0x4800},
    {&T::medSTM8SUBC, "medSTM8SUBC", 2, 0x4802},
    {&T::medOpt3, "medOpt3", 3, 0x4803},
    {&T::medOpt4, "medOpt4", 8, 0x4808},
};

// Reads the first six characters as hex digits, a missing character counting 0: "12" gives
// 0x120000.
std::uint32_t FineTrimValue(const std::string& text)
{
    std::uint32_t value = 0;
    for (std::size_t k = 0; k < 6; ++k)
        value = value * 16 + static_cast<std::uint32_t>(k < text.size() ? HexDigitValue(text[k]) : 0);
    return value;
}

// The extension is compared without regard to case, so "A.HEX" passes.
bool HasHexExtension(const std::string& fileName)
{
    std::string extension = std::filesystem::path(fileName).extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension == ".hex";
}

}  // namespace

// A value outside the three named families falls out of the switch and also gets the L10x table.
const std::vector<Stm8OptionField>& Stm8OptionFields(Stm8Family family)
{
    switch (family) {
    case Stm8Family::STM8S:
        return Stm8SFields;
    case Stm8Family::STM8L15x:
        return Stm8L15xFields;
    case Stm8Family::STM8L10x:
        break;
    }
    return Stm8L10xFields;
}

Stm8OptionTexts Stm8DefaultTexts(Stm8Family family)
{
    Stm8OptionTexts texts;
    for (const Stm8OptionField& field : Stm8OptionFields(family))
        texts.*field.edit = "00";
    // L10x keeps "00" for RDP; the other two families start at "AA".
    if (family != Stm8Family::STM8L10x)
        texts.medSTMRDP = "AA";
    if (family == Stm8Family::STM8S)
        texts.medTMUString = DefaultTmuKey;
    texts.medFineTrimAddress = DefaultFineTrim;
    return texts;
}

Stm8OptionBlock BuildOptionBlock(Stm8Family family, const Stm8OptionTexts& texts)
{
    Stm8OptionBlock block{};
    for (const Stm8OptionField& field : Stm8OptionFields(family))
        block[field.blockOffset] = HexEditByte(texts.*field.edit);
    if (family == Stm8Family::STM8S) {
        // For k = 2, 4, …, 18 the byte at k becomes 0xFF minus the one before it. medSTM8SUBC 0x00
        // at offset 1 gives 0xFF at offset 2. Offset 17 is never set, so offset 18 is always 0xFF.
        for (std::size_t k = 2; k <= 18; k += 2)
            block[k] = static_cast<std::uint8_t>(0xFF - block[k - 1]);
        const std::string& key = texts.medTMUString;
        for (std::size_t i = 0; i < TmuKeyBytes; ++i)
            block[TmuKeyOffset + i] = HexEditByte(2 * i < key.size() ? key.substr(2 * i, 2) : std::string());
    }
    // Written little-endian at offsets 60 to 63 for every family, over whatever the loops left
    // there.
    WriteU32LE(&block[FineTrimOffset], FineTrimValue(texts.medFineTrimAddress));
    return block;
}

const char* Stm8SettingsSection(Stm8Family family)
{
    switch (family) {
    case Stm8Family::STM8S:
        return "fmSTM8SOptionBytes";
    case Stm8Family::STM8L15x:
        return "fmSTM8L15xOB";
    case Stm8Family::STM8L10x:
        break;
    }
    return "fmSTM8L10xOB";
}

Stm8OptionTexts ReadStm8OptionSettings(const PrivateProfile& profile, Stm8Family family)
{
    const char* section = Stm8SettingsSection(family);
    // Starting from the defaults makes each missing key keep its default value.
    Stm8OptionTexts texts = Stm8DefaultTexts(family);
    for (const Stm8OptionField& field : Stm8OptionFields(family))
        texts.*field.edit = profile.ReadString(section, field.name, texts.*field.edit);
    if (family == Stm8Family::STM8S)
        texts.medTMUString = profile.ReadString(section, "medTMUString", texts.medTMUString);
    texts.medFineTrimAddress = profile.ReadString(section, "medFineTrimAddress", texts.medFineTrimAddress);
    return texts;
}

void WriteStm8OptionSettings(PrivateProfile& profile, Stm8Family family, const Stm8OptionTexts& texts)
{
    const char* section = Stm8SettingsSection(family);
    for (const Stm8OptionField& field : Stm8OptionFields(family))
        profile.WriteString(section, field.name, texts.*field.edit);
    if (family == Stm8Family::STM8S)
        profile.WriteString(section, "medTMUString", texts.medTMUString);
    profile.WriteString(section, "medFineTrimAddress", texts.medFineTrimAddress);
}

StvpImportResult ImportStvpHex(Stm8Family family, const std::string& fileName, Stm8OptionTexts& texts)
{
    if (!HasHexExtension(fileName))
        return StvpImportResult::NotHexFile;
    std::vector<std::uint8_t> window(ImportWindowSize, 0x00);
    std::uint32_t first = 0;
    std::uint32_t last = 0;
    const std::int32_t result = ReadIntelHexFile(fileName, window.data(), ImportWindowSize, first, last);
    // The texts are changed only after both checks pass, so a refused file leaves every edit as it
    // was.
    if (result < ReadNothingInWindow || first != OptionArea)
        return StvpImportResult::Refused;
    for (const Stm8OptionField& field : Stm8OptionFields(family))
        texts.*field.edit = HexByteText(window[field.address]);
    if (family == Stm8Family::STM8S)
        texts.medTMUString = HexBytesText(&window[TmuKeyAddress], TmuKeyBytes);
    return StvpImportResult::Imported;
}

}  // namespace brimvo
