#pragma once

// One program per chip family the project builder knows, written by srec_cat
// (raw binaries as they are), the inputs the handheld page would hand over,
// and the Python checker that recomputes a built project from outside.

#include "ProjectBuilder.h"
#include "image_files.h"

#include <filesystem>
#include <string>
#include <vector>

namespace handheldtest {

struct FamilyCase {
    std::string deviceType;
    std::string extension;  // ".hex" or ".bin" (one block at 0)
    std::vector<brimvo::test::DataBlock> blocks;
    std::vector<brimvo::test::DataBlock> eeprom;  // an AVR part's ".eep" file, when any
    std::string cipherPassword;
    std::string countText = "0";
    std::string countPassword;
};

std::vector<FamilyCase> FamilyCases();

// The program file (and its ".eep") in folder; the program's path.
std::string WriteProgramFile(const FamilyCase& family, const std::filesystem::path& folder);

brimvo::ProjectInputs InputsFor(const FamilyCase& family, const std::string& programPath);

// The checker's output ("OK" when it agrees) for a project built from
// inputs with the handheld id idText.
std::string CheckWithPython(const std::string& projectPath, const brimvo::ProjectInputs& inputs,
                            const std::string& idText);

}  // namespace handheldtest
