/*
 * Computes the debug page's display data without any window. RheostatDisplayItems creates the 28
 * named items, and TakeMachineState fills their values from a MACHINE_STATE by byte offset and
 * from the potentiometer block. RheostatGridFor lays the items out in 150-pixel columns, and
 * RheostatCellAt maps a point to a cell. The other functions turn codes into indicator states,
 * colours and text, and parse and bound the typed voltage.
 */
#include "debug_page_rules.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace ostrevan {

namespace {

// Byte offsets in MACHINE_STATE of the measured values: IR1-6, EIR1-7 and
// BM, HD, LM, RM, LSM, RSM, UV, UVL, UVR.
constexpr std::array<std::size_t, 6> kInfraredAt{108, 104, 112, 100, 116, 128};
constexpr std::array<std::size_t, 7> kExtraInfraredAt{236, 232, 228, 244, 252, 256, 248};
constexpr std::array<std::size_t, 9> kSensorAt{356, 68, 132, 324, 260, 292, 240, 196, 164};
constexpr int kColumnWidth = 150;

}  // namespace

std::vector<RheostatDisplayItem> RheostatDisplayItems(const std::vector<RHEOSTAT_ITEM>& names)
{
    // There are always 28 items: missing names stay empty and extra names are ignored.
    std::vector<RheostatDisplayItem> items(kRheostatItemCount);
    for (std::size_t i = 0; i < items.size() && i < names.size(); ++i)
        items[i].name = names[i].name;
    return items;
}

void TakeMachineState(std::vector<RheostatDisplayItem>& items, const MACHINE_STATE& state)
{
    // A shorter list is left untouched, because the fixed indices below reach item 27.
    if (items.size() < kRheostatItemCount)
        return;
    auto value = [&](std::size_t offset) { return static_cast<int>(state.ValueAt(offset)); };
    for (std::size_t i = 0; i < kInfraredAt.size(); ++i)
        items[i].value = value(kInfraredAt[i]);
    // Items 6 onward take the potentiometer values together with their channel states. The
    // measured items keep state −1.
    for (std::size_t k = 0; k < kPotentiometerChannels; ++k) {
        auto& item = items[kFirstDirItem + k];
        item.value = static_cast<int>(state.potentiometers.values[k]);
        item.state = static_cast<int>(state.potentiometers.channels[k].state);
    }
    for (std::size_t i = 0; i < kExtraInfraredAt.size(); ++i)
        items[12 + i].value = value(kExtraInfraredAt[i]);
    for (std::size_t i = 0; i < kSensorAt.size(); ++i)
        items[19 + i].value = value(kSensorAt[i]);
}

RheostatGrid RheostatGridFor(int width, int height, std::size_t itemCount)
{
    RheostatGrid grid;
    // Example: width 700 gives 4 columns of 175 pixels and ceil(28 / 4) = 7 rows; a height of 350
    // then gives 50-pixel rows.
    grid.columns = std::max(1, width / kColumnWidth);
    grid.cellWidth = std::max(0, width) / grid.columns;
    const int count = static_cast<int>(itemCount);
    grid.rows = std::max(1, (count + grid.columns - 1) / grid.columns);
    grid.rowHeight = std::max(0, height) / grid.rows;
    return grid;
}

int RheostatCellAt(const RheostatGrid& grid, int x, int y)
{
    // A grid with zero-sized cells, as from a zero or negative area, matches no point.
    if (x < 0 || y < 0 || grid.cellWidth <= 0 || grid.rowHeight <= 0)
        return -1;
    const int column = x / grid.cellWidth;
    const int row = y / grid.rowHeight;
    if (column >= grid.columns || row >= grid.rows)
        return -1;
    // In a partly filled last row this index can be past the last item. With 3 columns and 10
    // rows, cells 28 and 29 exist but hold no items.
    return column + grid.columns * row;
}

std::string RheostatValueText(int value, int state)
{
    char text[32];
    // Values narrower than four characters are padded on the left, so 7 becomes "   7". Wider
    // values are not cut.
    std::snprintf(text, sizeof text, "%4d", value);
    std::string shown = text;
    if (state == 0)
        shown += "↑";
    else if (state == 1)
        shown += "↓";
    return shown;
}

std::optional<std::uint32_t> RheostatStateColour(int state)
{
    switch (state) {
    case -1: case 2: case 4:
        return 0x00FF00;
    case 0: case 1:
        return 0xFFFF00;
    case 3:
        return 0xFF0000;
    default:
        return std::nullopt;
    }
}

int FlagIndicatorState(std::int32_t flag, int current)
{
    switch (flag) {
    case 0:
        return 2;
    case 1:
        return 0;
    case 2:
        return 1;
    case 3:
        return 3;
    case -1:
        return 4;
    default:
        return current;
    }
}

int SchemeIndicatorState(std::int32_t result)
{
    switch (result) {
    case 1:
        return 0;
    case 0: case 2: case 3:
        return 1;
    default:
        return 4;
    }
}

std::string CisMakerText(std::int32_t code)
{
    switch (code) {
    case 0:
        return "华菱";
    case 1:
        return "新加坡";
    case 2:
        return "东芝";
    case -1:
        return "未知";
    default:
        return "其它";
    }
}

int ReadVoltage(const std::string& typed)
{
    int value = 0;
    // Reading stops at the first non-digit, so "12a3" gives 12, and "−5" or "" give 0.
    for (char c : typed) {
        if (c < '0' || c > '9')
            break;
        // Capping at every step keeps value times 10 from overflowing. For "999999" the value
        // reaches 100000 and stays there.
        value = std::min(value * 10 + (c - '0'), 100000);
    }
    return value;
}

int ClampVoltage(int voltage)
{
    // Example: 100000 becomes 5000 and 0 becomes 1100.
    return std::clamp(voltage, 1100, 5000);
}

}  // namespace ostrevan
