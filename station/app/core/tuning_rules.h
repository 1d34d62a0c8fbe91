#pragma once

// The frame's potentiometer and light rules: the blocks it sends to tune
// the six digital potentiometers, the order it shows them in, how an
// automatic adjustment ends, and the request behind each light code.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "config_files.h"
#include "machine_frames.h"

namespace ostrevan {

// Channels k (DIR1 = 0 ... DIR6 = 5) whose DignetOption value is 1 set to
// select 1 and the given mode (1 tune automatically, 0 reload).
POTENTIOMETER_BLOCK ChannelModeBlock(const std::vector<RHEOSTAT_ITEM>& dignetOption, std::uint32_t mode);
// Channel k set to value (select 1, mode 2).
POTENTIOMETER_BLOCK ChannelValueBlock(int channel, std::uint32_t value);

// The state with its six potentiometer records and values in channel order:
// record k and value k become those of record kDirRecordIndex[k].
MACHINE_STATE InDisplayOrder(const MACHINE_STATE& state);

// Where an automatic adjustment stands after a state read (channels in
// display order): still running, or finished with the channel numbers
// (1 ... 6) that failed.
struct AdjustOutcome {
    bool finished = false;
    std::vector<int> failedChannels;
};
AdjustOutcome AssessAdjustment(const POTENTIOMETER_BLOCK& displayOrder);

// "校准失败：红外2,5 是否重新校准？" for channels 2 and 5.
std::string AdjustFailurePrompt(const std::vector<int>& failedChannels);

// What a light code asks of the machine.
enum class LightRequestKind { ColourOn, White, Cycle };
struct LightRequest {
    LightRequestKind kind = LightRequestKind::Cycle;
    std::uint16_t side = 0;    // 1 upper, 0 lower (ColourOn only)
    std::uint16_t colour = 0;  // 0 red, 1 green, 2 blue (ColourOn only)
    std::string startFailure;
    std::string stopFailure;  // empty: stopping sends nothing
};
// Codes 0 ... 7; none for any other code.
std::optional<LightRequest> LightRequestFor(int code);

}  // namespace ostrevan
