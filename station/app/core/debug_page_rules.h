#pragma once

// What the debug page shows, without a window: the 28 items of its
// potentiometer display and their grid, the result indicators' states and
// the CIS maker text.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "config_files.h"
#include "machine_frames.h"

namespace ostrevan {

inline constexpr std::size_t kRheostatItemCount = 28;
inline constexpr int kFirstDirItem = 6;  // items 6 ... 11 are DIR1 ... DIR6

struct RheostatDisplayItem {
    int value = 0;
    std::string name;
    int state = -1;  // -1 a measured value; 0 ... 3 a potentiometer's state
};

// The 28 items named from the name list (value 0, state -1).
std::vector<RheostatDisplayItem> RheostatDisplayItems(const std::vector<RHEOSTAT_ITEM>& names);
// Values (and the DIR items' states) from a machine state.
void TakeMachineState(std::vector<RheostatDisplayItem>& items, const MACHINE_STATE& state);

// The display's grid for a client area of width x height. A display
// narrower than one 150-pixel column still has one column.
struct RheostatGrid {
    int columns = 1;
    int cellWidth = 0;
    int rows = 1;
    int rowHeight = 0;
};
RheostatGrid RheostatGridFor(int width, int height, std::size_t itemCount = kRheostatItemCount);
// The cell at a point of the display; -1 outside the grid.
int RheostatCellAt(const RheostatGrid& grid, int x, int y);

// "1234↑" (state 0), "1234↓" (state 1), else "1234", right-aligned in four.
std::string RheostatValueText(int value, int state);
// 0x00RRGGBB: green for -1, 2 and 4, yellow for 0 and 1, red for 3; none
// for other states (the last colour stays).
std::optional<std::uint32_t> RheostatStateColour(int state);

// A calibration flag as an indicator state: 0 -> 2, 1 -> 0, 2 -> 1, 3 -> 3,
// -1 -> 4; any other flag keeps the current state.
int FlagIndicatorState(std::int32_t flag, int current);
// The scheme result: 1 -> 0; 0, 2, 3 -> 1; else 4.
int SchemeIndicatorState(std::int32_t result);
// The maker code of the device status: "华菱", "新加坡", "东芝", "未知", "其它".
std::string CisMakerText(std::int32_t code);

// The voltage typed in the potentiometer dialog: its leading digits read
// as a decimal number (0 without any; large numbers stop at 100000).
int ReadVoltage(const std::string& typed);
// What the potentiometer is set to: 1100 ... 5000.
int ClampVoltage(int voltage);

}  // namespace ostrevan
