// The frame's potentiometer and light rules, and what the debug page shows.

#include <gtest/gtest.h>

#include "debug_page_rules.h"
#include "tuning_rules.h"

namespace ostrevan {
namespace {

TEST(TuningRules, BlocksAddressTheChannelsThroughTheChannelTable)
{
    // DIR1 ... DIR6 use records 0, 1, 4, 2, 5, 3.
    std::vector<RHEOSTAT_ITEM> option{{"DIR1", 1}, {"DIR2", 0}, {"DIR3", 1}, {"DIR4", 0}, {"DIR5", 1}, {"DIR6", 0}};
    // Only the DIR entries with value 1 are selected, mapped through the channel table. DIR1 goes
    // to record 0, DIR3 to record 4 and DIR5 to record 5. Records 0, 4 and 5 therefore get select
    // and mode 1, and every value stays 0.
    const POTENTIOMETER_BLOCK automatic = ChannelModeBlock(option, 1);
    EXPECT_EQ(automatic.word1, 1050u);
    const bool selected[] = {true, false, false, false, true, true};
    for (std::size_t record = 0; record < 6; ++record) {
        EXPECT_EQ(automatic.channels[record].select, selected[record] ? 1u : 0u) << record;
        EXPECT_EQ(automatic.channels[record].mode, selected[record] ? 1u : 0u) << record;
        EXPECT_EQ(automatic.values[record], 0u);
    }

    // Channel index 2 is DIR3, which the table maps to record 4. Only record 4 gets select 1, mode
    // 2 and the value 4500; every other record stays zero.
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
    // values[3] is set to 77 to show that the state outside the potentiometer block passes through
    // unchanged.
    const MACHINE_STATE ordered = InDisplayOrder(state);
    EXPECT_EQ(ordered.values[3], 77u);
    // DIR1 ... DIR6 come from records 0, 1, 4, 2, 5, 3.
    const std::uint32_t records[] = {0, 1, 4, 2, 5, 3};
    // Display slot k reads record records[k]. For example, slot 2 (DIR3) reads record 4, so its
    // value is 1004 and its state is 4.
    for (std::size_t k = 0; k < 6; ++k) {
        EXPECT_EQ(ordered.potentiometers.values[k], 1000u + records[k]) << k;
        EXPECT_EQ(ordered.potentiometers.channels[k].state, records[k]) << k;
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
        // In these cases state 2 counts as done, 3 as failed, and 0 or 1 as still tuning. Failed
        // channels are listed by 1-based number, and only once every channel has stopped. In the
        // third case channel 2 has state 3, but the list stays empty because channel 5 is still
        // tuning.
        const AdjustOutcome outcome = AssessAdjustment(block);
        EXPECT_EQ(outcome.finished, c.finished);
        EXPECT_EQ(outcome.failedChannels, c.failed);
    }
    // The prompt lists the failed channel numbers joined by commas.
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
        // Codes 0 to 2 give side 1 with colours 0, 1 and 2, and codes 3 to 5 give side 0 with the
        // same colours. Code 6 gives the white request and code 7 the cycle request, which has an
        // empty stop-failure text.
        const auto request = LightRequestFor(c.code);
        ASSERT_TRUE(request) << c.code;
        EXPECT_EQ(request->kind, c.kind) << c.code;
        EXPECT_EQ(request->side, c.side) << c.code;
        EXPECT_EQ(request->colour, c.colour) << c.code;
        EXPECT_EQ(request->startFailure, c.startFailure);
        EXPECT_EQ(request->stopFailure, c.stopFailure);
    }
    // Codes outside 0 to 7 give an empty result.
    for (int code : {-1, 8, 9})
        EXPECT_FALSE(LightRequestFor(code)) << code;
}

TEST(DebugPageRules, DisplayGridHasColumnsOf150PixelsAndAtLeastOne)
{
    const struct {
        int width, height;
        RheostatGrid grid;
    } cases[] = {
        {600, 700, {4, 150, 7, 100}},
        {1000, 500, {6, 166, 5, 100}},
        {149, 280, {1, 149, 28, 10}},  // narrower than a column: one column, no division by zero
        {0, 0, {1, 0, 28, 0}},
        {-20, -5, {1, 0, 28, 0}},
    };
    for (const auto& c : cases) {
        // Columns are width / 150, with at least 1, and cellWidth is width / columns. Rows are 28
        // items divided by columns, rounded up, and rowHeight is height / rows. For 1000 x 500: 6
        // columns of 166, 28 / 6 rounds up to 5 rows, and 500 / 5 gives 100. A width of zero or
        // below gives 1 column with zero cell width and zero row height.
        const RheostatGrid grid = RheostatGridFor(c.width, c.height);
        EXPECT_EQ(grid.columns, c.grid.columns) << c.width;
        EXPECT_EQ(grid.cellWidth, c.grid.cellWidth) << c.width;
        EXPECT_EQ(grid.rows, c.grid.rows) << c.width;
        EXPECT_EQ(grid.rowHeight, c.grid.rowHeight) << c.width;
    }
    const RheostatGrid grid = RheostatGridFor(600, 700);
    // The index is row * columns + column. Here 310 / 150 gives column 2 and 150 / 100 gives row
    // 1, so the index is 1 * 4 + 2 = 6.
    EXPECT_EQ(RheostatCellAt(grid, 2 * 150 + 10, 100 + 50), 6);  // row 1, column 2: item 6 (DIR1)
    EXPECT_EQ(RheostatCellAt(grid, 0, 0), 0);
    EXPECT_EQ(RheostatCellAt(grid, 599, 699), 27);
    // x = 600 lies past the 4 * 150 pixels the columns cover, so no cell is hit.
    EXPECT_EQ(RheostatCellAt(grid, 600, 10), -1);
    // A grid with zero-sized cells hits nothing, even at its origin.
    EXPECT_EQ(RheostatCellAt(RheostatGridFor(0, 0), 0, 0), -1);
}

TEST(DebugPageRules, DisplayTakesValuesAndDirStatesFromTheMachineState)
{
    std::vector<RHEOSTAT_ITEM> names;
    BuildRheostatItems(names);
    // The 28 items put DIR1 to DIR6 at indexes 6 to 11. Their state is -1 until a machine state is
    // taken.
    auto items = RheostatDisplayItems(names);
    ASSERT_EQ(items.size(), 28u);
    EXPECT_EQ(items[6].name, "DIR1");
    EXPECT_EQ(items[27].name, "UVR");
    EXPECT_EQ(items[6].state, -1);

    MACHINE_STATE state;
    for (std::size_t i = 0; i < state.values.size(); ++i)
        state.values[i] = static_cast<std::uint32_t>(i * 4);  // each value is its own byte offset
    for (std::uint32_t k = 0; k < 6; ++k) {
        state.potentiometers.values[k] = 5000 + k;
        state.potentiometers.channels[k].state = k % 4;
    }
    TakeMachineState(items, state);
    // The -1 entries are the six DIR items. They take their values and states from the
    // potentiometer block instead, which the loop below checks.
    const int offsets[] = {108, 104, 112, 100, 116, 128, -1, -1, -1, -1, -1, -1, 236, 232, 228,
                           244, 252, 256, 248, 356, 68,  132, 324, 260, 292, 240, 196, 164};
    for (std::size_t i = 0; i < 28; ++i) {
        if (offsets[i] >= 0) {
            EXPECT_EQ(items[i].value, offsets[i]) << items[i].name;
            EXPECT_EQ(items[i].state, -1) << items[i].name;
        }
    }
    for (int k = 0; k < 6; ++k) {
        EXPECT_EQ(items[6 + k].value, 5000 + k);
        EXPECT_EQ(items[6 + k].state, k % 4);
    }
}

TEST(DebugPageRules, ValuesIndicatorsAndMakerTexts)
{
    // The value is right-aligned to four characters. State 0 adds an up arrow, state 1 a down
    // arrow, and state 3 no arrow.
    EXPECT_EQ(RheostatValueText(12, 0), "  12↑");
    EXPECT_EQ(RheostatValueText(1234, 1), "1234↓");
    EXPECT_EQ(RheostatValueText(7, 3), "   7");
    // States -1 and 4 share one colour. State 5 gives an empty result.
    EXPECT_EQ(RheostatStateColour(-1), 0x00FF00u);
    EXPECT_EQ(RheostatStateColour(4), 0x00FF00u);
    EXPECT_EQ(RheostatStateColour(1), 0xFFFF00u);
    EXPECT_EQ(RheostatStateColour(3), 0xFF0000u);
    EXPECT_FALSE(RheostatStateColour(5));

    // Flags 0 to 3 map to 2, 0, 1 and 3. Any other flag, -1 or 7 here, maps to 4.
    const std::pair<int, int> flags[] = {{0, 2}, {1, 0}, {2, 1}, {3, 3}, {-1, 4}, {7, 9}};
    for (const auto& [flag, shown] : flags)
        EXPECT_EQ(FlagIndicatorState(flag, 9), shown) << flag;
    // Scheme result 1 maps to 0, results 0, 2 and 3 map to 1, and anything else maps to 4.
    const std::pair<int, int> schemes[] = {{1, 0}, {0, 1}, {2, 1}, {3, 1}, {-1, 4}, {5, 4}};
    for (const auto& [result, shown] : schemes)
        EXPECT_EQ(SchemeIndicatorState(result), shown) << result;
    EXPECT_EQ(CisMakerText(0), "华菱");
    EXPECT_EQ(CisMakerText(1), "新加坡");
    EXPECT_EQ(CisMakerText(2), "东芝");
    EXPECT_EQ(CisMakerText(-1), "未知");
    EXPECT_EQ(CisMakerText(9), "其它");

    // ReadVoltage reads leading digits, so "3000x" gives 3000. ClampVoltage keeps the result
    // within 1100 to 5000, so an empty text and an overlong number land on the two bounds.
    const std::pair<const char*, int> voltages[] = {
        {"4500", 4500}, {"900", 1100}, {"7000", 5000}, {"", 1100}, {"99999999999", 5000}, {"3000x", 3000}};
    for (const auto& [typed, set] : voltages)
        EXPECT_EQ(ClampVoltage(ReadVoltage(typed)), set) << typed;
    EXPECT_EQ(ReadVoltage(""), 0);
}

}  // namespace
}  // namespace ostrevan
