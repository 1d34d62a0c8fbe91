#pragma once

// Builds a project from a program file: the code on an image of its own
// (never the engine's), the header fields from the handheld page's edits,
// the option dialogs and the programming-count dialog, then the cipher, the
// count block, the CRC and the name, which need the handheld's id.

#include "AvrFuse.h"
#include "CodeCipher.h"
#include "P89Lpc9xxFuse.h"
#include "ProjectDigests.h"
#include "ProjectHeader.h"
#include "SerialNumbers.h"
#include "Stm32OptionBytes.h"
#include "Stm8OptionBytes.h"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace brimvo {

// What the window holds when a build starts, taken on its thread.
struct ProjectInputs {
    std::string ProgramPath;
    std::string DeviceType;   // edDeviceType, whole
    std::string ProjectInfo;  // edProjectInfo
    Stm32OptionBlock Stm32OptionBytes{};
    Stm8OptionTexts Stm8S;
    Stm8OptionTexts Stm8L15;
    Stm8OptionTexts Stm8L10;
    AvrFuseSettings Avr;
    P89Texts P89 = P89DefaultTexts();
    std::int32_t LpcCrystalKHz = 0;
    SerialNoRecordBytes SerialNo{};
    // With serial numbers on: the serial-number edit whose text cannot be
    // read (UnreadableSerialNoEdit), which refuses the build.
    std::string UnusableSerialNoEdit;
    std::string CountText = "0";      // medProgCount
    std::string CountPasswordText;    // medProgCountPwd
    std::string IspCodeProtectPwd;
    std::string CountKeyText = DefaultCountKeyText;
    std::string CipherKeyText = DefaultCipherKeyText;
    int Language = 0;
};

// A build that cannot go on; what() is the line to show.
class ProjectBuildError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The code and every field that needs no handheld.
struct PreparedProject {
    ProjectHeader Header;
    std::vector<std::uint8_t> Code;  // plain, CodeLength bytes
    std::vector<std::string> Lines;  // to show, in order
    std::string FileName;            // the program file's name part
    std::string Folder;              // the program file's folder
};

// Loads the program file and fills the header up to CodeDigest. Throws
// ProjectBuildError when a serial-number edit cannot be read, the device
// type has no GBK form or the file cannot be loaded.
PreparedProject PrepareProject(const ProjectInputs& inputs);

struct BuiltProject {
    ProjectHeader Header;
    std::vector<std::uint8_t> Code;  // as stored: enciphered when a password is set
    std::string Name;                // as stored (at most 96 GBK bytes), in UTF-8
    std::string FilePath;            // Folder / Name + ".ppf"
};

// Enciphers the code for the id, adds the count block, CodeCrc and the name
// (in GBK, at most 96 bytes, no character split; refused when it has no GBK
// form).
// idText is the handheld's id text, or what the user typed when none was
// found (handheldFound false): a cipher that uses the id, a limit password
// or a limited count then need exactly 24 hex digits. Throws
// ProjectBuildError.
BuiltProject SealProject(PreparedProject prepared, const ProjectInputs& inputs, const std::string& idText,
                         bool handheldFound);

// The header and the code, as a file and a slot hold them.
std::vector<std::uint8_t> ProjectBytes(const ProjectHeader& header, const std::vector<std::uint8_t>& code);

}  // namespace brimvo
