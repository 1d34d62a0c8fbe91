/*
 * Turns a job command and the host's input texts into engine settings, and gathers the kept
 * settings a job runs with. PrepareJob copies only the inputs whose flags the command sets into
 * EngineFields. Option-byte texts are first reordered by OptionBlockOfKeyTexts from the settings
 * key's order into the option area's order, then packed. ReadJobSettings collects the form,
 * serial-number and serialization settings plus two keys of its own. EngineControlsOf turns the
 * form's integer flags into the engine's boolean controls.
 */
#include "JobPreparation.h"

#include "EngineFields.h"
#include "PrivateProfile.h"
#include "ProgramFile.h"

#include <algorithm>
#include <sstream>

namespace brimvo {

namespace {

// Where each text of the settings key's order goes in the option area's
// order (RDP, USER, DATA0, DATA1, WRP0-WRP3).
constexpr std::array<std::size_t, 8> AreaOrderOfKeyTexts = {0, 5, 7, 6, 4, 3, 2, 1};

// Splits at commas, semicolons and whitespace. Runs of separators give no empty names, so "a,,b;
// c" yields a, b and c, and an empty text gives an empty list.
std::vector<std::string> SplitNames(const std::string& text)
{
    std::string spaced = text;
    for (char& c : spaced)
        if (c == ',' || c == ';')
            c = ' ';
    std::istringstream words(spaced);
    std::vector<std::string> names;
    for (std::string name; words >> name;)
        names.push_back(name);
    return names;
}

}  // namespace

// Slot k of the option area takes key text AreaOrderOfKeyTexts[k]. Slot 1 takes text 5 (USER) and
// slot 7 takes text 1 (WRP3), so WRP3-WRP0 come out as WRP0-WRP3 before packing.
Stm32OptionBlock OptionBlockOfKeyTexts(const OptionByteTexts& texts)
{
    Stm32OptionTexts area;
    for (std::size_t k = 0; k < area.size(); ++k)
        area[k] = texts[AreaOrderOfKeyTexts[k]];
    return PackStm32OptionBytes(area);
}

void PrepareJob(EngineFields& engine, const JobCommand& command, const JobInputs& inputs)
{
    // Converted before any field is assigned, so a crystal text that is no number throws while the
    // engine is still unchanged.
    const std::int32_t crystal = command.crystal ? CrystalValue(inputs.CrystalText) : 0;
    if (command.setBaud)
        engine.Baud = std::stoi(inputs.BaudText);
    if (command.optionBytes)
        engine.STM32OptionBytes = OptionBlockOfKeyTexts(inputs.OptionBytes);
    // Comes after the option-byte step, so a command with both flags set, such as BurnIap, ends
    // with the IAP loader's block in place of the user's texts.
    if (command.burnIapOptions)
        engine.STM32OptionBytes = BurnIapOptionBytes;
    if (command.readFile)
        engine.ReadFlashFileName = inputs.ReadFlashFileName;
    if (command.crystal)
        engine.LpcCrystalKHz = crystal;
}

JobSettings ReadJobSettings(const PrivateProfile& profile)
{
    JobSettings settings;
    settings.Form = ReadMainFormSettings(profile);
    settings.SerialNo = ReadSerialNoSettings(profile);
    settings.Serialization = ReadSerializationSettings(profile);
    // Our own keys, read and never written: the IAP loader's write-enable
    // suffix (a key kept out of the program), and further ports to list,
    // such as a simulator's pseudo-terminal.
    settings.WriteEnableSuffix =
        profile.ReadString("STMIAPSetting", "WriteEnableSuffix", std::string(DefaultWriteEnableSuffix));
    settings.ExtraPortNames = SplitNames(profile.ReadString("Comm", "ExtraPorts", ""));
    return settings;
}

EngineControls EngineControlsOf(const MainFormSettings& form, const SerializationSettings& serialization,
                                const std::string& writeEnableSuffix, int language)
{
    EngineControls controls;
    controls.LanguageIndex = language;
    // Any non-zero stored flag counts as checked. The list and radio indexes below are passed
    // through as integers.
    controls.MenuUseVadokComm = form.MenuUseVadokComm != 0;
    controls.cbRtsDtrUsage = form.cbRtsDtrUsageItemIndex;
    controls.cbISPEN_WDT = form.cbISPEN_WDT != 0;
    controls.cbUseRamIsp = form.menuUseRamIsp != 0;
    controls.cbVerify = form.cbVerify != 0;
    controls.cbSTMWriteOption = form.cbSTMWriteOption != 0;
    controls.cbSTMExecAfterFlash = form.cbSTMExecAfterFlash != 0;
    controls.cbAutoProgram = form.cbAutoProgram != 0;
    controls.edUserPassword2EnWrite = form.edUserPassword2EnWrite;
    // Not read from the settings: it always starts at DefaultIapPassword.
    controls.medUserPassword2EnWrite = DefaultIapPassword;
    controls.WriteEnableSuffix = writeEnableSuffix;
    controls.rgLpcEraseAllBlock = form.rgLpcEraseAllBlock;
    controls.rgLpc1FC = form.rgLpc1FC;
    controls.cbEnableSerialization = serialization.cbEnableSerialization != 0;
    controls.edBrimvoDllFileName = serialization.edBrimvoDllFileName;
    controls.menuBeepEnable = form.menuBeepEnable != 0;
    return controls;
}

}  // namespace brimvo
