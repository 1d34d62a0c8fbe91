// The calibration's arithmetic on small hand-worked tables.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <tuple>
#include <vector>

#include "cis_analysis.h"

namespace ostrevan {
namespace {

STRIP_STATS StripWithMeans(float s1, float s2, float s3)
{
    STRIP_STATS strip;
    strip.means = {s1, s2, s3};
    strip.maxima = {s1, s2, s3};
    strip.counts = {200, 216, 272};
    return strip;
}

STRIP_STATS4 Strips(float value)
{
    return {StripWithMeans(value, value, value), StripWithMeans(value, value, value),
            StripWithMeans(value, value, value), StripWithMeans(value, value, value)};
}

TEST(CisAnalysis, StripStatisticsSumColumnsOverRowsAndDivideAsFloats)
{
    // Two rows; the middle third of Y is 10 in row 0 and 11 in row 1, but
    // column 20 (in S1) is 255 in both; the U image is 3 everywhere.
    std::vector<std::uint8_t> y(2160 * 2, 0);
    std::vector<std::uint8_t> u(2160 * 2, 3);
    for (int c = 720; c < 1440; ++c) {
        y[static_cast<std::size_t>(c)] = 10;
        y[2160 + static_cast<std::size_t>(c)] = 11;
    }
    y[720 + 20] = y[2160 + 720 + 20] = 255;
    const auto strips = ComputeStripStats({2160, 2, y}, {2160, 2, u});
    const STRIP_STATS& middle = strips[0];
    EXPECT_EQ(middle.counts, (std::array<int, 3>{200, 216, 272}));
    EXPECT_EQ(middle.columnSums[20], 510);
    EXPECT_EQ(middle.columnSums[21], 21);
    EXPECT_EQ(middle.columnSums[15], 0);   // outside the segments
    EXPECT_EQ(middle.columnSums[704], 0);
    EXPECT_FLOAT_EQ(middle.means[0], (199 * 21 + 510) / 400.0f);
    EXPECT_FLOAT_EQ(middle.maxima[0], 255.0f);
    EXPECT_FLOAT_EQ(middle.means[1], 10.5f);
    EXPECT_FLOAT_EQ(strips[1].means[2], 0.0f);  // the last third of Y is black
    EXPECT_FLOAT_EQ(WeightedMean(strips[2]), 3.0f);
    EXPECT_FLOAT_EQ(WeightedMean(middle), (200 * middle.means[0] + 216 * 10.5f + 272 * 10.5f) / 688);
}

TEST(CisAnalysis, WhiteAndBlackChecksAtTheirBoundaries)
{
    STRIP_STATS4 white = Strips(100);
    white[0].means[1] = 34.9f;
    white[1].means[1] = 34.9f;
    EXPECT_EQ(CheckWhiteLevel(white), -1);  // both Y thirds of S2 below 35
    white[1].means[1] = 35.0f;
    EXPECT_EQ(CheckWhiteLevel(white), 0);
    white[2].means[2] = white[3].means[2] = 20;  // both U thirds of S3
    EXPECT_EQ(CheckWhiteLevel(white), -1);

    STRIP_STATS4 black = Strips(10);
    EXPECT_EQ(CheckBlackLevel(black), 0);
    black[3].means[0] = 34.99f;
    EXPECT_EQ(CheckBlackLevel(black), 0);
    black[3].means[0] = 35.0f;  // one third of one side is enough
    EXPECT_EQ(CheckBlackLevel(black), -1);

    STRIP_STATS6 colour;
    colour.fill(StripWithMeans(30, 30, 30));
    EXPECT_EQ(CheckColourWhite(colour), 0);
    colour[0].means[0] = colour[1].means[0] = colour[2].means[0] = 24.9f;
    EXPECT_EQ(CheckColourWhite(colour), -1);
    colour[2].means[0] = 25;
    EXPECT_EQ(CheckColourWhite(colour), 0);
}

TEST(CisAnalysis, ModelCheckLooksAtTheLastThirdsMaxima)
{
    struct Case {
        float y;
        float u;
        int model;
        int result;
    };
    for (const Case& c : std::vector<Case>{{120, 120, 0, 0}, {120.5f, 100, 0, -1}, {100, 121, 2, -1},
                                           {120, 120, 1, 0}, {119.9f, 200, 3, -1}, {200, 130, 3, 0}}) {
        STRIP_STATS4 strips = Strips(50);
        strips[1].maxima = {10, c.y, 0};
        strips[3].maxima = {c.u, 0, 0};
        strips[0].maxima = {250, 250, 250};  // the middle third does not count
        EXPECT_EQ(CheckCisModel(strips, c.model), c.result) << c.y << " " << c.u << " " << c.model;
    }
}

CIS_PARAMETERS StartBlock(int model)
{
    CIS_PARAMETERS block;
    CIS_COLUMN_TABLE table;
    CIS_UNIT_TABLE unit;
    InitCisParameters(model, block, table, unit);
    return block;
}

TEST(CisAnalysis, StartAndEndBlocks)
{
    CIS_PARAMETERS block;
    block.words[4116] = 7;
    CIS_COLUMN_TABLE table;
    CIS_UNIT_TABLE unit;
    InitCisParameters(1, block, table, unit);
    EXPECT_EQ(block.words[0], 4096u);
    EXPECT_EQ(block.words[2047], 16384u * 2047 + 4096);
    EXPECT_EQ(block.words[2048 + 5], 16384u * 5 + 4096);
    EXPECT_EQ(block.words[4102], 80u);
    EXPECT_EQ(block.words[4121], 80u);
    EXPECT_EQ(block.words[4106], 160u);
    EXPECT_EQ(block.words[4125], 160u);
    EXPECT_EQ(block.words[4099], 40u);
    EXPECT_EQ(block.words[4116], 7u);  // left as it was
    EXPECT_EQ(block.words[4139], 0x8223A000u);
    EXPECT_EQ(block.words[4143], 777600u);
    EXPECT_EQ(StartBlock(2).words[4102], 160u);
    EXPECT_EQ(table.arrays[kYGains][5], 1.0);
    EXPECT_EQ(table.arrays[3][5], 1.0);
    EXPECT_EQ(table.arrays[kUOffsets][5], 0.0);

    // G = trunc(256 gain + 0.5), B = trunc(offset gain / 3 + 0.5), 15 when
    // above 15 or negative.
    table.arrays[kYGains][3] = 1.5;
    table.arrays[kYOffsets][3] = 10;     // B = trunc(5.5) = 5
    table.arrays[kUGains][1439] = 1.0;
    table.arrays[kUOffsets][1439] = 46;  // B = trunc(15.83) = 15
    table.arrays[kUGains][7] = 1.0;
    table.arrays[kUOffsets][7] = 47;     // B = 16 -> 15
    table.arrays[kYGains][8] = 1.0;
    table.arrays[kYOffsets][8] = -6;     // trunc(-1.5) = -1 -> 15
    table.arrays[kYGains][9] = 0.99999;  // G = trunc(256.497) = 256
    block.words[4110] = 9;
    block.words[4113] = 33;
    FinishCisParameters(table, block);
    EXPECT_EQ(block.words[3], 16384u * 3 + 16 * 384 + 5);
    EXPECT_EQ(block.words[2048 + 1439], 16384u * 1439 + 16 * 256 + 15);
    EXPECT_EQ(block.words[2048 + 7], 16384u * 7 + 16 * 256 + 15);
    EXPECT_EQ(block.words[8], 16384u * 8 + 16 * 256 + 15);
    EXPECT_EQ(block.words[9], 16384u * 9 + 16 * 256);
    EXPECT_EQ(block.words[1440], 16384u * 1440 + 4096);
    EXPECT_EQ(block.words[4113], 33u);  // the white stage's level word stays
    EXPECT_EQ(block.words[4110], 0u);
    EXPECT_EQ(block.words[4096], 35u);
    EXPECT_EQ(block.words[4116], 58u);
    EXPECT_EQ(block.words[4135], 58u);
    EXPECT_EQ(block.words[4140], 0x8CFAFFFFu);
    EXPECT_EQ(block.words[4143], 819200u);
}

// The control words the machine's sensors take, as a calibration starts and
// as it ends (4116 and 4135 are set only at the end).
TEST(CisAnalysis, ControlWordsAtTheStartAndAtTheEnd)
{
    struct Case {
        std::size_t word;
        std::uint32_t start;
        std::uint32_t end;
    };
    const Case cases[] = {
        {4096, 17, 35},   {4097, 32, 65},   {4098, 5, 10},    {4115, 67, 68},
        {4117, 19, 19},   {4134, 67, 68},   {4136, 19, 19},   {4137, 720, 720},
        {4138, 1080, 1080}, {4139, 0x8223A000, 0x88000000}, {4140, 0x82473880, 0x8CFAFFFF},
        {4141, 0x82000000, 0x83000000}, {4142, 0x82239880, 0x87FAFFFF}, {4143, 777600, 819200},
        {4116, 0, 58},    {4135, 0, 58},
    };
    CIS_PARAMETERS block;
    CIS_COLUMN_TABLE table;
    CIS_UNIT_TABLE unit;
    InitCisParameters(0, block, table, unit);
    for (const Case& c : cases)
        EXPECT_EQ(block.words[c.word], c.start) << "start, word " << c.word;
    FinishCisParameters(table, block);
    for (const Case& c : cases)
        EXPECT_EQ(block.words[c.word], c.end) << "end, word " << c.word;
}

TEST(CisAnalysis, AGainBeyondTenBitsDoesNotRunIntoTheColumnNumber)
{
    EXPECT_EQ(CisColumnWord(2, 3.99, 0), 16384u * 2 + 16 * 1021);
    EXPECT_EQ(CisColumnWord(2, 9.0, 0), 16384u * 2 + 16 * 1023);
}

TEST(CisAnalysis, SaturationStepLowersThePairsAndRunsOnlyWhenAsked)
{
    CIS_PARAMETERS block = StartBlock(0);
    STRIP_STATS4 strips = Strips(210);
    strips[0].maxima = {240, 0, 0};  // A = 240: 160 - 120 * 20 / 220 = 149.09
    EXPECT_EQ(BalanceStripGains(strips, block, true), -1);
    EXPECT_EQ(block.words[4102], 149u);
    EXPECT_EQ(block.words[4106], 160u);

    // Without the saturation step the same capture is balanced: Y middle and
    // last means equal, nothing to raise.
    block = StartBlock(0);
    EXPECT_EQ(BalanceStripGains(strips, block, false), 0);
    EXPECT_EQ(block.words[4102], 160u);

    // H > 220 answers at once, after lowering w4125 as well.
    block = StartBlock(0);
    strips = Strips(210);
    strips[3].maxima = {0, 0, 231};  // 160 - 120 * 11 / 220 = 154
    EXPECT_EQ(BalanceStripGains(strips, block, true), -1);
    EXPECT_EQ(block.words[4125], 154u);
}

TEST(CisAnalysis, RaisingAndBalancingTheMiddleToTheLastThird)
{
    CIS_PARAMETERS block = StartBlock(0);
    STRIP_STATS4 strips = Strips(210);
    strips[1].maxima = {100, 100, 100};  // F = 100: 120 * 105 / 100 + 160 = 286
    EXPECT_EQ(BalanceStripGains(strips, block, false), -1);
    EXPECT_EQ(block.words[4106], 286u);

    // Q = 100 below C = 150 by 50 > max(250 / 40, 6): 160 - 50 / 100 * 120 = 100.
    block = StartBlock(0);
    strips = Strips(210);
    strips[0].means = {150, 150, 150};
    strips[1].means = {100, 100, 100};
    EXPECT_EQ(BalanceStripGains(strips, block, false), -1);
    EXPECT_EQ(block.words[4102], 100u);

    // A difference up to the limit is none: (C + Q) / 40 = 10.15 here, and
    // at least 6 for dark captures.
    for (auto [c, q, result] : {std::tuple{210.15f, 200.0f, 0}, {210.5f, 200.0f, -1}, {46.0f, 40.0f, 0},
                                {46.5f, 40.0f, -1}}) {
        block = StartBlock(0);
        strips = Strips(210);
        strips[0].means = {c, c, c};
        strips[1].means = {q, q, q};
        EXPECT_EQ(BalanceStripGains(strips, block, false), result) << c << " " << q;
    }

    // U: B below E raises w4121 by 40 * 30 / 130 = 9.2.
    block = StartBlock(1);
    strips = Strips(210);
    strips[2].means = {100, 100, 100};
    strips[3].means = {130, 130, 130};
    EXPECT_EQ(BalanceStripGains(strips, block, false), -1);
    EXPECT_EQ(block.words[4121], 89u);
}

TEST(CisAnalysis, LevelWordsFollowTheSegmentMaximaThenTheWhiteLevelsAreStored)
{
    CIS_PARAMETERS block = StartBlock(0);
    CIS_COLUMN_TABLE table;
    table.Reset();
    STRIP_STATS4 strips = Strips(216);
    strips[0].maxima = {110, 216, 216};  // S1 of Y: p = 2, 76 - 38 = 38
    strips[1].maxima = {100, 216, 255};  // S3 of Y saturated
    block.words[4109] = 5;
    EXPECT_EQ(AdjustLevelWords(block, 10, table, strips), -1);
    EXPECT_EQ(block.words[4113], 38u);
    EXPECT_EQ(block.words[4109], 4u);

    // Saturation alone changes no word that asks for a capture; the white
    // levels are the column sums divided by the height as integers.
    block.words[4113] = 0;
    strips[0].maxima = {216, 216, 216};
    strips[1].maxima = {216, 216, 255};
    strips[0].columnSums[20] = 2159;
    strips[3].columnSums[719] = 99;
    EXPECT_EQ(AdjustLevelWords(block, 10, table, strips), 0);
    EXPECT_EQ(block.words[4109], 3u);
    EXPECT_EQ(table.arrays[kYGains][20], 215.0);
    EXPECT_EQ(table.arrays[kUGains][1439], 9.0);
    EXPECT_EQ(table.arrays[kYGains][0], 0.0);

    // A saturated segment whose word is 0 already keeps it at 0.
    block.words[4109] = 0;
    EXPECT_EQ(AdjustLevelWords(block, 10, table, strips), 0);
    EXPECT_EQ(block.words[4109], 0u);
}

TEST(CisAnalysis, ReplaceHighBlackSeesWhatItReplaced)
{
    // Six columns, their second entries six further on.
    std::vector<double> values = {10, 40, 20, 50, 20, 30, /**/ 0, 0, 36, 0, 0, 0};
    EXPECT_EQ(ReplaceHighBlack(values, 0, 6, 6), 3);
    // Column 1: column 2 is high in its second entry and column 3 in its
    // first, so column 1 takes columns 0 and 4.
    EXPECT_DOUBLE_EQ(values[1], 15);
    // Column 2: left neighbour is the replaced column 1 (15), right 4 (20).
    EXPECT_DOUBLE_EQ(values[2], 17.5);
    EXPECT_DOUBLE_EQ(values[8], 0);
    // Column 3: columns 2 (17.5) and 4 (20).
    EXPECT_DOUBLE_EQ(values[3], 18.75);

    std::vector<double> edge = {40, 5, 9, /**/ 0, 1, 2};
    EXPECT_EQ(ReplaceHighBlack(edge, 0, 3, 3), 1);
    EXPECT_DOUBLE_EQ(edge[0], 5);  // only a right neighbour: copied
    EXPECT_DOUBLE_EQ(edge[3], 1);

    std::vector<double> hopeless = {40, 35, /**/ 0, 0};
    EXPECT_EQ(ReplaceHighBlack(hopeless, 0, 2, 2), -1);
    // Only the range counts: a good column outside it is no neighbour.
    std::vector<double> outside = {1, 40, 40, /**/ 0, 0, 0};
    EXPECT_EQ(ReplaceHighBlack(outside, 1, 3, 3), -1);
}

// A block of 72 gains (and their second entries 72 further on) near 1,
// with count outliers at twice the gain of the others. A neighbour must lie
// below the block's mean in both entries, so the block is not quite flat.
std::vector<double> GainsWithOutliers(int count)
{
    std::vector<double> gains(144, 0.99);
    gains[143] = 1.0;
    for (int k = 0; k < 72; ++k)
        gains[static_cast<std::size_t>(k)] = (k % 2 == 0) ? 0.99 : 1.0;
    for (int k = 10; k < 10 + count; ++k)
        gains[static_cast<std::size_t>(k)] = 2.0;
    return gains;
}

TEST(CisAnalysis, GainOutliersAreCountedAgainstTheMeanBeforeReplacing)
{
    std::vector<double> gains = GainsWithOutliers(27);
    EXPECT_EQ(SmoothGainOutliers(gains, 0, 72, 72), 27);
    EXPECT_TRUE(std::all_of(gains.begin(), gains.end(), [](double g) { return g < 1.01; }));
    // Column 10 takes the mean of column 9 and the first column past the
    // outliers (37), both 1.0 and below the block's mean of 1.37.
    EXPECT_DOUBLE_EQ(gains[10], 1.0);

    // No neighbour below the mean in both entries: a perfectly flat second
    // half has none.
    std::vector<double> flat(144, 1.0);
    flat[40] = 2.0;
    EXPECT_EQ(SmoothGainOutliers(flat, 0, 72, 72), -1);

    // 1.15 x the mean, the mean taken before any replacement.
    for (auto [value, count] : {std::pair{1.16, 1}, {1.14, 0}}) {
        std::vector<double> close = GainsWithOutliers(0);
        close[40] = value;
        EXPECT_EQ(SmoothGainOutliers(close, 0, 72, 72), count) << value;
    }
}

// White levels 225 and 224 in turn over black 5 (gains 1 and 1.0045), and
// count columns of the second 72-column block of one side's middle third
// at white 115 (gain 2).
CIS_COLUMN_TABLE LevelsWithOutliers(int side, int count)
{
    CIS_COLUMN_TABLE table;
    table.Reset();
    for (std::size_t k = 0; k < kCisTableColumns; ++k) {
        table.arrays[kYGains][k] = table.arrays[kUGains][k] = (k % 2 == 0) ? 225 : 224;
        table.arrays[kYOffsets][k] = table.arrays[kUOffsets][k] = 5;
    }
    for (int k = 72; k < 72 + count; ++k)
        table.arrays[static_cast<std::size_t>(side)][static_cast<std::size_t>(k)] = 115;
    return table;
}

TEST(CisAnalysis, ColumnGainsFailAt28OutliersInABlock)
{
    struct Case {
        int side;
        int count;
        int result;
    };
    for (const Case& c : std::vector<Case>{{kYGains, 27, 0}, {kYGains, 28, -2}, {kUGains, 27, 0}, {kUGains, 28, -4}}) {
        CIS_COLUMN_TABLE table = LevelsWithOutliers(c.side, c.count);
        EXPECT_EQ(ComputeColumnGains(2160, table), c.result) << c.side << " " << c.count;
        if (c.result == 0) {
            EXPECT_DOUBLE_EQ(table.arrays[static_cast<std::size_t>(c.side)][80], 1.0);
        }
    }
}

TEST(CisAnalysis, ColumnGainsAtTheEdgesOfAThirdAndForDeadColumns)
{
    CIS_COLUMN_TABLE table = LevelsWithOutliers(kYGains, 0);
    table.arrays[kYGains][720 + 703] = 60;  // gain 4 at the end of the last third
    table.arrays[kYGains][720 + 704] = 0;   // outside the segments: not measured
    table.arrays[kYGains][300] = 5;         // dead: white = black
    table.arrays[kUGains][401] = 3;         // white below black
    EXPECT_GE(ComputeColumnGains(2160, table), 0);
    EXPECT_DOUBLE_EQ(table.arrays[kYGains][0], 220.0 / 219);  // column 17's gain
    EXPECT_DOUBLE_EQ(table.arrays[kYGains][16], 220.0 / 219);
    EXPECT_DOUBLE_EQ(table.arrays[kYGains][300], 1.0);
    EXPECT_DOUBLE_EQ(table.arrays[kUGains][401], 1.0);
    // Columns 704 to 719 took column 703's gain of 4; the smoothing then
    // replaced all of them by column 702's.
    EXPECT_DOUBLE_EQ(table.arrays[kYGains][720 + 719], 1.0);
    EXPECT_TRUE(std::all_of(table.arrays[kYGains].begin(), table.arrays[kYGains].end(),
                            [](double g) { return std::isfinite(g) && g > 0 && g < 1.01; }));
}

TEST(CisAnalysis, BlackLevelsFailWhenARangeHasNoUsableColumn)
{
    STRIP_STATS4 strips = Strips(5);
    for (auto& strip : strips)
        strip.columnSums.fill(50);  // level 5 at height 10
    CIS_COLUMN_TABLE table;
    table.Reset();
    strips[2].columnSums[300] = 409;  // U middle column 300: 40 -> replaced
    EXPECT_EQ(MeasureBlackLevels(10, strips, table), 0);
    EXPECT_DOUBLE_EQ(table.arrays[kUOffsets][300], 5);
    EXPECT_DOUBLE_EQ(table.arrays[kYOffsets][720 + 5], 5);

    // Every column of 216 to 431 high in its middle or its last third.
    for (int k = 216; k < 432; ++k)
        strips[(k % 2 == 0) ? 0 : 1].columnSums[static_cast<std::size_t>(k)] = 350;
    EXPECT_EQ(MeasureBlackLevels(10, strips, table), -1);
}

TEST(CisAnalysis, ColourBalanceMovesTheFirstAndMiddlePairs)
{
    CIS_PARAMETERS block = StartBlock(2);
    block.words[4103] = block.words[4099] = 40;
    block.words[4104] = block.words[4100] = 200;
    STRIP_STATS6 strips;
    strips.fill(StripWithMeans(100, 100, 100));
    // I = 125, J = 100: the ratio 0.2 taken as a float is a little more
    // than 0.2, so 200 - 160 * 0.2f truncates to 167.
    strips[0] = StripWithMeans(125, 125, 125);
    strips[1] = StripWithMeans(80, 80, 80);     // d = 92 - 100 = -8: 200 + 160 * 8 / 80 / 1.15 = 213.9
    EXPECT_EQ(BalanceColourGains(strips, block), -1);
    EXPECT_EQ(block.words[4104], 167u);
    EXPECT_EQ(block.words[4100], 213u);

    // Within 4 nothing moves; at 80 a word moves no further.
    strips.fill(StripWithMeans(100, 100, 100));
    strips[1] = StripWithMeans(90, 90, 90);  // d = 3.5
    strips[3] = StripWithMeans(200, 200, 200);
    block.words[4123] = 80;
    EXPECT_EQ(BalanceColourGains(strips, block), 0);
    EXPECT_EQ(block.words[4123], 80u);

    // Only d is a float, the rest of the step is double: 81 - 41 * d / 32 /
    // 1.15 with d = -147.2f is 244.99999..., which truncates to 244 (245
    // when the whole quotient is taken as a float).
    strips.fill(StripWithMeans(100, 100, 100));
    strips[1] = StripWithMeans(32, 32, 32);
    strips[2] = StripWithMeans(184, 184, 184);
    strips[0] = strips[2];
    block.words[4099] = 40;
    block.words[4100] = 81;
    EXPECT_EQ(BalanceColourGains(strips, block), -1);
    EXPECT_EQ(block.words[4100], 244u);
}

// A single third that saw no white (dark but for a few stray pixels, or
// just below the level) fails the white check for any of the four thirds it
// looks at and the colour check for any of its six; at the level it passes.
TEST(CisAnalysis, AThirdThatSawNoWhiteFailsTheCheck)
{
    const float onePixel = 1.0f / (360 * 688);  // one pixel of 1 in a dark third
    for (const float mean : {0.0f, onePixel, 5 * onePixel, 50 * onePixel, 24.9f, 25.0f}) {
        const int result = mean < 25 ? -1 : 0;
        for (std::size_t third = 0; third < 4; ++third) {
            SCOPED_TRACE(testing::Message() << "white, third " << third << " mean " << mean);
            STRIP_STATS4 strips = Strips(200);
            strips[third] = StripWithMeans(mean, mean, mean);
            EXPECT_EQ(CheckWhiteLevel(strips), result);
        }
        for (std::size_t third = 0; third < 6; ++third) {
            SCOPED_TRACE(testing::Message() << "colour, third " << third << " mean " << mean);
            STRIP_STATS6 strips;
            strips.fill(StripWithMeans(200, 200, 200));
            strips[third] = StripWithMeans(mean, mean, mean);
            EXPECT_EQ(CheckColourWhite(strips), result);
        }
    }
}

// A word is never stored from a value beyond 32 bits: it holds the nearest
// end and the balance says so, instead of the cast's 0x80000000.
TEST(CisAnalysis, AColourBalanceBeyondThirtyTwoBitsIsReported)
{
    const float onePixel = 1.0f / (360 * 688);
    for (const float mean : {onePixel, 0.0f}) {
        SCOPED_TRACE(mean);
        CIS_PARAMETERS block = StartBlock(2);
        block.words[4103] = 40;
        block.words[4104] = 200;
        STRIP_STATS6 strips;
        strips.fill(StripWithMeans(200, 200, 200));
        strips[0] = StripWithMeans(mean, mean, mean);
        EXPECT_EQ(BalanceColourGains(strips, block), kCisWordOutOfRange);
        EXPECT_EQ(block.words[4104], 0x7FFFFFFFu);
    }
    // Five stray pixels stay within 32 bits: only the check stops them.
    CIS_PARAMETERS block = StartBlock(2);
    block.words[4103] = 40;
    block.words[4104] = 200;
    STRIP_STATS6 strips;
    strips.fill(StripWithMeans(200, 200, 200));
    strips[0] = StripWithMeans(5 * onePixel, 5 * onePixel, 5 * onePixel);
    EXPECT_EQ(BalanceColourGains(strips, block), -1);
    EXPECT_EQ(CheckColourWhite(strips), -1);
}

// The white balance over a last third that saw nothing: 0 x infinity is no
// number, which is never stored.
TEST(CisAnalysis, AWhiteBalanceWithoutANumberIsReported)
{
    CIS_PARAMETERS block = StartBlock(0);
    block.words[4105] = block.words[4106] = 160;  // no gap to raise by
    STRIP_STATS4 strips = Strips(200);
    strips[1] = StripWithMeans(0, 0, 0);
    EXPECT_EQ(BalanceStripGains(strips, block, false), kCisWordOutOfRange);
    EXPECT_EQ(block.words[4106], 160u);
}

TEST(CisAnalysis, ColumnCorrectionLeavesTheFirstThird)
{
    std::vector<std::uint8_t> pixels(6 * 2, 100);  // width 6: thirds of 2
    pixels[2] = 3;
    const std::vector<double> gains = {1.5, 1.25, 3, 1, 0, 0};
    const std::vector<double> offsets = {4, 0.5, 10, 0, 0, 0};
    ApplyColumnCorrection(6, 2, pixels, gains, offsets);
    EXPECT_EQ(pixels[0], 100);
    EXPECT_EQ(pixels[1], 100);
    EXPECT_EQ(pixels[2], 0);       // below its offset
    EXPECT_EQ(pixels[3], 124);     // 1.25 * trunc(99.5) + 0.5 = 124.25
    EXPECT_EQ(pixels[4], 255);     // 3 * 90, at most 255
    EXPECT_EQ(pixels[6 + 2], 144); // 1.5 * 96
}

}  // namespace
}  // namespace ostrevan
