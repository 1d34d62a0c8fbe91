#include "ProjectFamilies.h"

#include "TestFiles.h"

namespace handheldtest {

using brimvo::test::DataBlock;
using testsupport::RandomBytes;

std::vector<FamilyCase> FamilyCases()
{
    return {
        // A start inside a 128-byte block, the Skipjack cipher and a limited count.
        {"STM32F103C8", ".hex", {{0x08000123, RandomBytes(3000, 1)}}, {}, "1Secret", "12a", "0123abcd"},
        {"STM32F103C8", ".bin", {{0, RandomBytes(1000, 2)}}, {}, "Kx", "0", ""},
        {"STM8S105C6", ".hex", {{0x8000, RandomBytes(700, 3)}, {0x8400, RandomBytes(40, 4)}}, {}, "", "3", ""},
        {"STM8S105C6", ".bin", {{0, RandomBytes(500, 5)}}, {}, "2zero", "0", ""},
        {"STM8L152C6", ".hex", {{0x8000, RandomBytes(300, 6)}}, {}, "", "0", ""},
        {"STM8L101F3", ".hex", {{0x8000, RandomBytes(200, 7)}}, {}, "", "0", ""},
        {"ATmega16", ".hex", {{0, RandomBytes(900, 8)}}, {{0x10, RandomBytes(64, 9)}}, "0abc", "0", ""},
        {"PIC18F452", ".hex",
         {{0, RandomBytes(600, 10)}, {0x200000, RandomBytes(8, 11)}, {0x300000, RandomBytes(14, 12)},
          {0xF00000, RandomBytes(256, 13)}},
         {}, "", "0", ""},
        {"LPC2129", ".hex", {{0, RandomBytes(1500, 14)}}, {}, "3three", "0", ""},
        {"P89LPC932", ".hex", {{0, RandomBytes(400, 15)}}, {}, "", "0", ""},
    };
}

std::string WriteProgramFile(const FamilyCase& family, const std::filesystem::path& folder)
{
    const std::filesystem::path program = folder / ("program" + family.extension);
    if (family.extension == ".bin")
        testsupport::WriteFile(program, family.blocks.front().data);
    else
        brimvo::test::MakeWithSrecCat(family.blocks, program, "-intel");
    if (!family.eeprom.empty())
        brimvo::test::MakeWithSrecCat(family.eeprom, folder / "program.eep", "-intel");
    return program.string();
}

brimvo::ProjectInputs InputsFor(const FamilyCase& family, const std::string& programPath)
{
    brimvo::ProjectInputs in;
    in.ProgramPath = programPath;
    in.DeviceType = family.deviceType;
    in.ProjectInfo = "_";
    in.Stm32OptionBytes = {0xA5, 0x5A, 0x7F, 0x80, 0xFF, 0x00, 0xFF, 0x00,
                           0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00};
    in.Stm8S = brimvo::Stm8DefaultTexts(brimvo::Stm8Family::STM8S);
    in.Stm8L15 = brimvo::Stm8DefaultTexts(brimvo::Stm8Family::STM8L15x);
    in.Stm8L10 = brimvo::Stm8DefaultTexts(brimvo::Stm8Family::STM8L10x);
    in.Stm8S.medOpt2 = "12";
    in.Avr.medFuseL = "E1";
    in.Avr.medFuseH = "99";
    in.P89[0] = "6";
    in.P89[4] = "x1";
    in.LpcCrystalKHz = 12000;
    in.SerialNo[0] = 1;
    in.CountText = family.countText;
    in.CountPasswordText = family.countPassword;
    in.IspCodeProtectPwd = family.cipherPassword;
    return in;
}

std::string CheckWithPython(const std::string& projectPath, const brimvo::ProjectInputs& in, const std::string& idText)
{
    const auto quoted = [](const std::string& text) { return "'" + text + "'"; };
    const std::string command = "python3 " CHECKER_SCRIPT " " + quoted(projectPath) + " " + quoted(in.ProgramPath) +
                                " --device-type " + quoted(in.DeviceType) + " --info " + quoted(in.ProjectInfo) +
                                " --id " + quoted(idText) + " --count " + quoted(in.CountText) +
                                " --count-password " + quoted(in.CountPasswordText) + " --cipher-password " +
                                quoted(in.IspCodeProtectPwd);
    const testsupport::ShellResult result = testsupport::Shell(command);
    std::string output = result.output;
    while (!output.empty() && output.back() == '\n')
        output.pop_back();
    return result.status == 0 ? output : "exit " + std::to_string(result.status) + ": " + output;
}

}  // namespace handheldtest
