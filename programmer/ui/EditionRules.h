#pragma once

// What each edition of the program shows. The edition is fixed when the
// program is built; the full edition (empty text) shows everything.

#include <string>
#include <string_view>
#include <vector>

namespace brimvo {

struct EditionRules {
    std::vector<std::string> HiddenTabs;      // pages that lose their tabs
    std::vector<std::string> HiddenControls;  // menu items and controls
    // The only device group left in the popup; empty: all of them.
    std::string DeviceGroupShown;
};

EditionRules RulesForEdition(std::string_view edition);

}  // namespace brimvo
