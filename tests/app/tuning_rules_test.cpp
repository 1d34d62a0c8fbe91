// The frame's potentiometer and light rules.

#include <gtest/gtest.h>

#include "tuning_rules.h"

namespace ostrevan {
namespace {

TEST(TuningRules, BlocksAddressTheChannelsThroughTheChannelTable)
{
    // DIR1 ... DIR6 use records 0, 1, 4, 2, 5, 3.
    std::vector<RHEOSTAT_ITEM> option{{"DIR1", 1}, {"DIR2", 0}, {"DIR3", 1}, {"DIR4", 0}, {"DIR5", 1}, {"DIR6", 0}};
    const POTENTIOMETER_BLOCK automatic = ChannelModeBlock(option, 1);
    EXPECT_EQ(automatic.word1, 1050u);
    const bool selected[] = {true, false, false, false, true, true};
    for (std::size_t record = 0; record < 6; ++record) {
        EXPECT_EQ(automatic.channels[record].select, selected[record] ? 1u : 0u) << record;
        EXPECT_EQ(automatic.channels[record].mode, selected[record] ? 1u : 0u) << record;
        EXPECT_EQ(automatic.values[record], 0u);
    }

    const POTENTIOMETER_BLOCK byValue = ChannelValueBlock(2, 4500);
    for (std::size_t record = 0; record < 6; ++record) {
        const bool dir3 = record == 4;
        EXPECT_EQ(byValue.channels[record].select, dir3 ? 1u : 0u) << record;
        EXPECT_EQ(byValue.channels[record].mode, dir3 ? 2u : 0u) << record;
        EXPECT_EQ(byValue.values[record], dir3 ? 4500u : 0u) << record;
    }
}

TEST(TuningRules, DisplayOrderTakesEachChannelFromItsRecord)
{
    MACHINE_STATE state;
    state.values[3] = 77;
    for (std::uint32_t record = 0; record < 6; ++record) {
        state.potentiometers.channels[record].state = record;
        state.potentiometers.values[record] = 1000 + record;
    }
    const MACHINE_STATE ordered = InDisplayOrder(state);
    EXPECT_EQ(ordered.values[3], 77u);
    for (std::size_t k = 0; k < 6; ++k) {
        EXPECT_EQ(ordered.potentiometers.values[k], 1000u + kDirRecordIndex[k]) << k;
        EXPECT_EQ(ordered.potentiometers.channels[k].state, static_cast<std::uint32_t>(kDirRecordIndex[k])) << k;
    }
}

TEST(TuningRules, AdjustmentEndsWhenNoChannelIsStillTuning)
{
    const struct {
        std::array<std::uint32_t, 6> states;
        bool finished;
        std::vector<int> failed;
    } cases[] = {
        {{2, 2, 2, 2, 2, 2}, true, {}},
        {{2, 3, 2, 2, 3, 2}, true, {2, 5}},
        {{2, 3, 2, 2, 1, 2}, false, {}},  // channel 5 still tuning
        {{0, 2, 2, 2, 2, 2}, false, {}},
        {{3, 3, 3, 3, 3, 3}, true, {1, 2, 3, 4, 5, 6}},
    };
    for (const auto& c : cases) {
        POTENTIOMETER_BLOCK block;
        for (std::size_t k = 0; k < 6; ++k)
            block.channels[k].state = c.states[k];
        const AdjustOutcome outcome = AssessAdjustment(block);
        EXPECT_EQ(outcome.finished, c.finished);
        EXPECT_EQ(outcome.failedChannels, c.failed);
    }
    EXPECT_EQ(AdjustFailurePrompt({2, 5}), "校准失败：红外2,5 是否重新校准？");
    EXPECT_EQ(AdjustFailurePrompt({6}), "校准失败：红外6 是否重新校准？");
}

TEST(TuningRules, LightCodesGiveTheirRequests)
{
    const struct {
        int code;
        LightRequestKind kind;
        std::uint16_t side;
        std::uint16_t colour;
        const char* startFailure;
        const char* stopFailure;
    } cases[] = {
        {0, LightRequestKind::ColourOn, 1, 0, "上CIS发红光指令发送失败！", "上CIS发红光结束指令发送失败！"},
        {1, LightRequestKind::ColourOn, 1, 1, "上CIS发绿光指令发送失败！", "上CIS发绿光结束指令发送失败！"},
        {2, LightRequestKind::ColourOn, 1, 2, "上CIS发蓝光指令发送失败！", "上CIS发蓝光结束指令发送失败！"},
        {3, LightRequestKind::ColourOn, 0, 0, "下CIS发红光指令发送失败！", "下CIS发红光结束指令发送失败！"},
        {4, LightRequestKind::ColourOn, 0, 1, "下CIS发绿光指令发送失败！", "下CIS发绿光结束指令发送失败！"},
        {5, LightRequestKind::ColourOn, 0, 2, "下CIS发蓝光指令发送失败！", "下CIS发蓝光结束指令发送失败！"},
        {6, LightRequestKind::White, 0, 0, "CIS发白光指令发送失败！", "停止发光指令发送失败！"},
        {7, LightRequestKind::Cycle, 0, 0, "循环发光指令发送失败！", ""},
    };
    for (const auto& c : cases) {
        const auto request = LightRequestFor(c.code);
        ASSERT_TRUE(request) << c.code;
        EXPECT_EQ(request->kind, c.kind) << c.code;
        EXPECT_EQ(request->side, c.side) << c.code;
        EXPECT_EQ(request->colour, c.colour) << c.code;
        EXPECT_EQ(request->startFailure, c.startFailure);
        EXPECT_EQ(request->stopFailure, c.stopFailure);
    }
    for (int code : {-1, 8, 9})
        EXPECT_FALSE(LightRequestFor(code)) << code;
}

}  // namespace
}  // namespace ostrevan
