#pragma once

// The STM8 option bytes that the handheld programmer writes: the edits of the
// three family dialogs, their settings, the 64-byte block a project file
// carries, and the import from a HEX file saved by ST's STVP tool.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace brimvo {

class PrivateProfile;

enum class Stm8Family { STM8S, STM8L15x, STM8L10x };

// The dialog's edits by name; an edit the family does not have stays empty.
struct Stm8OptionTexts {
    std::string medSTMRDP;
    std::string medSTM8SUBC;
    std::string medOpt2;
    std::string medOpt3;
    std::string medOpt4;
    std::string medOpt5;
    std::string medOpt6;
    std::string medOpt7;
    std::string medOptBL;
    std::string medTMUString;  // STM8S: 16 hex digits
    std::string medFineTrimAddress;

    bool operator==(const Stm8OptionTexts&) const = default;
};

using Stm8OptionBlock = std::array<std::uint8_t, 64>;

// One two-digit edit of a family: where its byte goes in the block and at
// which address an STVP file holds it.
struct Stm8OptionField {
    std::string Stm8OptionTexts::*edit;
    const char* name;
    std::size_t blockOffset;
    std::uint32_t address;
};

// The family's two-digit edits, in the order of its settings keys.
const std::vector<Stm8OptionField>& Stm8OptionFields(Stm8Family family);

// The texts "Set To Default" gives, which are also the settings' defaults.
Stm8OptionTexts Stm8DefaultTexts(Stm8Family family);

// Every byte 0, then the edits' bytes; the STM8S block adds the complements,
// the TMU key at 32-39, and each block the fine-trim address at 60-63.
Stm8OptionBlock BuildOptionBlock(Stm8Family family, const Stm8OptionTexts& texts);

// fmSTM8SOptionBytes, fmSTM8L15xOB, fmSTM8L10xOB.
const char* Stm8SettingsSection(Stm8Family family);
Stm8OptionTexts ReadStm8OptionSettings(const PrivateProfile& profile, Stm8Family family);
void WriteStm8OptionSettings(PrivateProfile& profile, Stm8Family family, const Stm8OptionTexts& texts);

enum class StvpImportResult {
    Imported,
    NotHexFile,  // the extension is not ".hex": nothing to say
    Refused,     // unreadable, a bad record, or not starting at 0x4800
};

// Reads an STVP option-byte HEX file into the family's edits. Anything but
// Imported leaves the texts as they were; the fine-trim address is never
// imported.
StvpImportResult ImportStvpHex(Stm8Family family, const std::string& fileName, Stm8OptionTexts& texts);

}  // namespace brimvo
