/*
 * Builds the potentiometer blocks sent to the machine and reads its state back, translating
 * between channel numbers and record positions through kDirRecordIndex. Blocks start from
 * InitPotentiometerBlock, so only the records touched here are selected.
 */
#include "tuning_rules.h"

#include "frame_blocks.h"

namespace ostrevan {

POTENTIOMETER_BLOCK ChannelModeBlock(const std::vector<RHEOSTAT_ITEM>& dignetOption, std::uint32_t mode)
{
    POTENTIOMETER_BLOCK block = InitPotentiometerBlock();
    // Stops at the shorter of the option list and kDirRecordIndex, so extra options are ignored.
    for (std::size_t k = 0; k < dignetOption.size() && k < kDirRecordIndex.size(); ++k) {
        if (dignetOption[k].value != 1)
            continue;
        auto& record = block.channels[static_cast<std::size_t>(kDirRecordIndex[k])];
        record.select = 1;
        record.mode = mode;
    }
    return block;
}

POTENTIOMETER_BLOCK ChannelValueBlock(int channel, std::uint32_t value)
{
    POTENTIOMETER_BLOCK block = InitPotentiometerBlock();
    // at() throws std::out_of_range for a channel outside kDirRecordIndex, including negatives,
    // which wrap to huge indices.
    const auto record = static_cast<std::size_t>(kDirRecordIndex.at(static_cast<std::size_t>(channel)));
    block.channels[record].select = 1;
    block.channels[record].mode = 2;
    block.values[record] = value;
    return block;
}

MACHINE_STATE InDisplayOrder(const MACHINE_STATE& state)
{
    MACHINE_STATE ordered = state;
    // Reads from state, not ordered, so moving one record never overwrites another still to be
    // moved; slots beyond kDirRecordIndex keep the copied contents.
    for (std::size_t k = 0; k < kDirRecordIndex.size(); ++k) {
        const auto record = static_cast<std::size_t>(kDirRecordIndex[k]);
        ordered.potentiometers.channels[k] = state.potentiometers.channels[record];
        ordered.potentiometers.values[k] = state.potentiometers.values[record];
    }
    return ordered;
}

AdjustOutcome AssessAdjustment(const POTENTIOMETER_BLOCK& displayOrder)
{
    AdjustOutcome outcome;
    for (std::size_t k = 0; k < displayOrder.channels.size(); ++k) {
        const std::uint32_t state = displayOrder.channels[k].state;
        // Any channel still at 0 or 1 means the run is not over: finished stays false and failures
        // found so far are dropped. States {2,3,2,2,3,2} give finished with channels 2 and 5.
        if (state == 0 || state == 1)
            return {};
        if (state == 3)
            outcome.failedChannels.push_back(static_cast<int>(k) + 1);
    }
    outcome.finished = true;
    return outcome;
}

std::string AdjustFailurePrompt(const std::vector<int>& failedChannels)
{
    std::string text = "校准失败：红外";
    for (std::size_t i = 0; i < failedChannels.size(); ++i)
        text += (i == 0 ? "" : ",") + std::to_string(failedChannels[i]);
    return text + " 是否重新校准？";
}

std::optional<LightRequest> LightRequestFor(int code)
{
    static const char* const kSides[] = {"上CIS", "下CIS"};
    static const char* const kColours[] = {"红光", "绿光", "蓝光"};
    if (code >= 0 && code <= 5) {
        // Code 4: row 1, so side 0 (lower), and colour 1.
        const int row = code / 3;
        const int colour = code % 3;
        const std::string what = std::string(kSides[row]) + "发" + kColours[colour];
        return LightRequest{LightRequestKind::ColourOn, static_cast<std::uint16_t>(row == 0 ? 1 : 0),
                            static_cast<std::uint16_t>(colour), what + "指令发送失败！", what + "结束指令发送失败！"};
    }
    if (code == 6)
        return LightRequest{LightRequestKind::White, 0, 0, "CIS发白光指令发送失败！", "停止发光指令发送失败！"};
    if (code == 7)
        return LightRequest{LightRequestKind::Cycle, 0, 0, "循环发光指令发送失败！", ""};
    return std::nullopt;
}

}  // namespace ostrevan
