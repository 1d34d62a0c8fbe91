// Every leaf of the device popup against the project builder: a project built
// for the leaf's device type carries the option bytes of the family the tree
// names for it.

#include "DeviceTree.h"
#include "ProjectBuilder.h"
#include "ProjectFamilies.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>

namespace {

using namespace brimvo;
using handheldtest::FamilyCase;

// One device of each family, with a program file its builder takes; plain
// devices get the raw binary.
const std::map<ProjectFamily, std::pair<std::string, std::string>> Representatives = {
    {ProjectFamily::Plain, {"STM32F103C8", ".bin"}}, {ProjectFamily::Pic18, {"PIC18F452", ".hex"}},
    {ProjectFamily::At, {"ATmega16", ".hex"}},       {ProjectFamily::Stm32F, {"STM32F103C8", ".hex"}},
    {ProjectFamily::Stm8S, {"STM8S105C6", ".hex"}},  {ProjectFamily::Stm8L15, {"STM8L152C6", ".hex"}},
    {ProjectFamily::Stm8L10, {"STM8L101F3", ".hex"}}, {ProjectFamily::Lpc, {"LPC2129", ".hex"}},
    {ProjectFamily::P89Lpc9, {"P89LPC932", ".hex"}},
};

struct FamilyProgram {
    ProjectInputs inputs;
    // The option area of a project for the representative itself; for the
    // plain family, of a device type no family begins with.
    std::array<std::uint8_t, 64> area{};
};

TEST(DeviceProjects, EveryLeafOfTheDeviceTreeGivesAProjectOfItsFamily)
{
    const std::vector<FamilyCase> cases = handheldtest::FamilyCases();
    testsupport::TempFolder folders;
    std::map<ProjectFamily, FamilyProgram> programs;
    for (const auto& [family, representative] : Representatives) {
        const auto found = std::find_if(cases.begin(), cases.end(), [&](const FamilyCase& c) {
            return c.deviceType == representative.first && c.extension == representative.second;
        });
        ASSERT_NE(cases.end(), found) << representative.first;
        // Each family's program (and the AT part's ".eep") in a folder of its own.
        const std::filesystem::path folder = folders.Path() / std::to_string(static_cast<int>(family));
        std::filesystem::create_directory(folder);
        FamilyProgram program{handheldtest::InputsFor(*found, handheldtest::WriteProgramFile(*found, folder)), {}};
        // The defaults of this family's option bytes are all zero, as a plain
        // project's option area is.
        program.inputs.Stm8L10.medSTMRDP = "5A";
        if (family == ProjectFamily::Plain)
            program.inputs.DeviceType = "MSP430F149";
        program.area = PrepareProject(program.inputs).Header.OptionArea;
        programs[family] = program;
    }
    // The families tell themselves apart by their option bytes.
    for (const auto& [a, first] : programs)
        for (const auto& [b, second] : programs)
            if (a < b) {
                EXPECT_NE(first.area, second.area) << static_cast<int>(a) << " and " << static_cast<int>(b);
            }

    for (const DeviceGroup& group : DeviceMenuGroups()) {
        for (const DeviceLeaf& leaf : group.Leaves) {
            SCOPED_TRACE(std::string(group.Path) + " " + std::string(leaf.Name));
            const FamilyProgram& program = programs.at(leaf.Family);
            ProjectInputs in = program.inputs;
            in.DeviceType = std::string(leaf.Name);
            const std::array<std::uint8_t, 64> area = PrepareProject(in).Header.OptionArea;
            // A PIC18 part masks the configuration bytes by its own table;
            // the id bytes are the family's.
            if (leaf.Family == ProjectFamily::Pic18) {
                EXPECT_TRUE(std::equal(area.begin(), area.begin() + 16, program.area.begin()));
            } else {
                EXPECT_EQ(program.area, area);
            }
        }
    }
}

}  // namespace
