#pragma once

// How a programming job is prepared before its mission starts, for every
// host that starts one (the main window and the command line): the steps of
// each command, the engine's controls and the option bytes from the kept
// settings. (The serial number is taken once the chip has answered: see
// SerialNoStep.h.)

#include "EngineHost.h"
#include "MainFormSettings.h"
#include "SerialNumbers.h"
#include "SerializationSettings.h"
#include "Stm32OptionBytes.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brimvo {

struct EngineFields;
class PrivateProfile;
class rscom;

// What a command prepares before the engine takes its mission. The image
// itself is loaded by the host (LoadProgramImage), which knows whether to
// load it again.
struct JobCommand {
    std::string_view mission;
    bool setBaud;         // Baud from the baud choice
    bool writesImage;     // the mission writes the loaded image into the chip
    bool optionBytes;     // STM32OptionBytes from the option-byte texts
    bool burnIapOptions;  // then the IAP loader's own option bytes over them
    bool serialNo;        // the serial number stamped into the image (SerialNoStep.h)
    bool crystal;         // LpcCrystalKHz from the crystal text
    bool readFile;        // ReadFlashFileName
};

namespace jobs {
inline constexpr JobCommand ReadStm32Info{"STM_读器件信息", true, false, false, false, false, false, false};
inline constexpr JobCommand Stm32Erase{"STM_擦除器件", true, false, true, false, false, false, false};
inline constexpr JobCommand Stm32Program{"STM_开始编程", true, true, true, false, true, false, false};
inline constexpr JobCommand ReadStm32Flash{"STM_开始读FLASH", true, false, false, false, false, false, true};
inline constexpr JobCommand Stm32Go{"STM_开始执行0x08000000", true, false, false, false, false, false, false};
inline constexpr JobCommand BurnIap{"STM_烧录IAP引导程序和应用程序", true, true, true, true, false, false, false};
inline constexpr JobCommand ConnectIap{"连接IAP", true, false, false, false, false, false, false};
inline constexpr JobCommand DownloadThroughIap{"用IAP下载程序", true, true, true, false, false, false, false};
inline constexpr JobCommand LpcReadInfo{"LPC_连接并读器件信息", false, false, false, false, false, true, false};
inline constexpr JobCommand LpcErase{"LPC_擦除器件", false, false, false, false, false, true, false};
inline constexpr JobCommand LpcDownload{"LPC_下载程序到器件", false, true, false, false, true, true, false};
inline constexpr JobCommand LpcTestRamIsp{"LPC_连接并测试RamIsp", false, false, false, false, false, true, false};
}  // namespace jobs

// The texts and choices a job is prepared from: the window's controls, or
// the command line's options over the kept settings.
struct JobInputs {
    std::string BaudText;         // decimal
    OptionByteTexts OptionBytes;  // in the settings key's order
    std::string CrystalText;      // kHz; blank: DefaultCrystalKHz
    std::string ReadFlashFileName;
};

// The option bytes the engine writes, from the eight texts in the settings
// key's order (RDP, WRP3-WRP0, USER, DATA1, DATA0).
Stm32OptionBlock OptionBlockOfKeyTexts(const OptionByteTexts& texts);

// Sets the engine's inputs for the command (the engine must be idle).
// Throws, before anything is changed, std::invalid_argument when the
// crystal text is no number.
void PrepareJob(EngineFields& engine, const JobCommand& command, const JobInputs& inputs);

// The settings file's values that a job runs with.
struct JobSettings {
    MainFormSettings Form;
    SerialNoSettings SerialNo;
    SerializationSettings Serialization;
    std::string WriteEnableSuffix;
    std::vector<std::string> ExtraPortNames;  // Comm/ExtraPorts
};
JobSettings ReadJobSettings(const PrivateProfile& profile);

// The engine's controls as the window's would be after reading these
// settings (the IAP password edit, which is not kept, at its default).
EngineControls EngineControlsOf(const MainFormSettings& form, const SerializationSettings& serialization,
                                const std::string& writeEnableSuffix, int language);

}  // namespace brimvo
