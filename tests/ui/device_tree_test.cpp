// The device popup's tree as data: the leaves of every group, the hidden
// ones, and the family each leaf gives the project builder.

#include "DeviceTree.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>

namespace brimvo {
namespace {

// The builder's rule, written out apart from the table: each prefix in
// turn, a later match over an earlier one, on the text cut to 16 characters.
ProjectFamily FamilyByPrefix(std::string_view deviceType)
{
    const std::pair<std::string_view, ProjectFamily> prefixes[] = {
        {"PIC18", ProjectFamily::Pic18},    {"AT", ProjectFamily::At},           {"STM32F", ProjectFamily::Stm32F},
        {"STM8S", ProjectFamily::Stm8S},    {"STM8L15", ProjectFamily::Stm8L15}, {"STM8L10", ProjectFamily::Stm8L10},
        {"LPC", ProjectFamily::Lpc},        {"P89LPC9", ProjectFamily::P89Lpc9},
    };
    const std::string_view cut = deviceType.substr(0, 16);
    ProjectFamily family = ProjectFamily::Plain;
    for (const auto& [prefix, f] : prefixes)
        if (cut.substr(0, prefix.size()) == prefix)
            family = f;
    return family;
}

TEST(DeviceTree, EveryLeafOnceWithTheFamilyItsNameGivesTheBuilder)
{
    std::set<std::string_view> names;
    std::set<std::string_view> hidden;
    int leaves = 0;
    for (const DeviceGroup& group : DeviceMenuGroups()) {
        for (const DeviceLeaf& leaf : group.Leaves) {
            ++leaves;
            EXPECT_TRUE(names.insert(leaf.Name).second) << leaf.Name << " twice";
            // The name begins with its family's prefix.
            EXPECT_EQ(FamilyByPrefix(leaf.Name), leaf.Family) << leaf.Name;
            EXPECT_LE(leaf.Name.size(), 16u) << leaf.Name << " does not fit the project's device type";
            if (leaf.Shown == Visibility::Hidden)
                hidden.insert(leaf.Name);
        }
    }
    EXPECT_EQ(461, leaves);
    const std::set<std::string_view> expectedHidden = {"ATmega164P", "ATmega324P",   "ATmega644P",   "AT90PWM1",
                                                       "AT90PWM2_3", "AT90PWM2B_3B", "P89LPC904",    "P89LPC906",
                                                       "P89LPC907",  "P89LPC908"};
    EXPECT_EQ(expectedHidden, hidden);
}

TEST(DeviceTree, GroupsInMenuOrderWithTheEmptyOnesAndTheEmptyItem)
{
    std::vector<std::string_view> tops;
    for (const DeviceGroup& group : DeviceMenuGroups()) {
        const std::string_view top = group.Path.substr(0, group.Path.find('/'));
        if (tops.empty() || tops.back() != top)
            tops.push_back(top);
        const bool shouldBeEmpty = group.Path == "TI" || group.Path == "MicroChip/PIC24F" ||
                                   group.Path == "MicroChip/dsPIC" || group.Path == "MicroChip/PIC32F";
        EXPECT_EQ(shouldBeEmpty, group.Leaves.empty()) << group.Path;
        EXPECT_EQ(group.Path == "Nxp_P89LPC9xx/P89LPC95x", group.Empty == EmptyItem::AtTheEnd) << group.Path;
    }
    const std::vector<std::string_view> expected = {"ST", "MicroChip", "Atmel", "FreeScale",
                                                    "TI", "Nxp_LPC2xxx", "Nxp_P89LPC9xx", "C8051F"};
    EXPECT_EQ(expected, tops);
}

}  // namespace
}  // namespace brimvo
