/*
 * Computes CIS calibration from captured Y and U images. ComputeThirdStats sums each pixel column
 * of a third and derives per-segment means and maxima; the Check functions use these to accept or
 * refuse a white or black capture. The Balance functions and AdjustLevelWords then adjust setting
 * words in a CIS_PARAMETERS block, returning -1 when they changed a word, 0 when nothing needed
 * changing, or kCisWordOutOfRange when a value had to be clamped. InitCisParameters fills the
 * block first; MeasureBlackLevels and AdjustLevelWords store per-column offsets and white levels
 * in the table, and ComputeColumnGains turns the white levels into gains. FinishCisParameters
 * packs gains and offsets into column words, and ApplyColumnCorrection applies them to an image.
 */
#include "cis_analysis.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace ostrevan {

namespace {

// Words of the parameter block.
constexpr std::size_t kColumnWordsPerSide = 2048;
constexpr std::size_t kUColumnWords = 2048;

double Word(const CIS_PARAMETERS& block, std::size_t index)
{
    // Words are stored unsigned; reading them as int32 makes a stored 0xFFFFFFFF count as -1 in
    // the arithmetic.
    return static_cast<double>(static_cast<std::int32_t>(block.words[index]));
}

// Stores the truncated value; one beyond 32 bits is stored as the nearest
// end and gives false, as does no number at all (which stores nothing).
[[nodiscard]] bool SetWord(CIS_PARAMETERS& block, std::size_t index, double value)
{
    // Example: 3.0e9 is stored as 2147483647 and gives false; -2.7 truncates to -2, is stored as
    // 0xFFFFFFFE and gives true.
    const double whole = std::trunc(value);
    if (std::isnan(whole))
        return false;
    constexpr double kLowest = std::numeric_limits<std::int32_t>::min();
    constexpr double kHighest = std::numeric_limits<std::int32_t>::max();
    const double stored = std::clamp(whole, kLowest, kHighest);
    block.words[index] = static_cast<std::uint32_t>(static_cast<std::int32_t>(stored));
    return stored == whole;
}

// How far the second word of a setting pair stands above the first; the
// balancing moves the second word by a fraction of it.
double PairGap(const CIS_PARAMETERS& block, std::size_t first, std::size_t second)
{
    return Word(block, second) - Word(block, first);
}

struct ControlWord {
    std::size_t index;
    std::uint32_t start;
    std::uint32_t end;
};

// Each entry gives the value written by InitCisParameters (start) and the one written by
// FinishCisParameters (end).
constexpr std::array<ControlWord, 16> kControlWords = {{
    {4096, 17, 35}, {4097, 32, 65}, {4098, 5, 10}, {4115, 67, 68}, {4117, 19, 19},
    {4134, 67, 68}, {4136, 19, 19}, {4137, 720, 720}, {4138, 1080, 1080},
    {4139, 0x8223A000, 0x88000000}, {4140, 0x82473880, 0x8CFAFFFF}, {4141, 0x82000000, 0x83000000},
    {4142, 0x82239880, 0x87FAFFFF}, {4143, 777600, 819200},
    // 4116 and 4135 are set only at the end.
    {4116, 0, 58}, {4135, 0, 58},
}};

bool SetAtStart(std::size_t index) { return index != 4116 && index != 4135; }

// The white or black levels of one third: column sums divided by the height.
void StoreLevels(const STRIP_STATS& strip, int height, std::span<double> values)
{
    for (int k = 0; k < kCisThirdWidth; ++k)
        values[static_cast<std::size_t>(k)] = static_cast<double>(strip.columnSums[static_cast<std::size_t>(k)] / height);
}

void StoreSideLevels(const STRIP_STATS& middle, const STRIP_STATS& last, int height, std::span<double> values)
{
    StoreLevels(middle, height, values.subspan(0, kCisThirdWidth));
    StoreLevels(last, height, values.subspan(kCisThirdWidth, kCisThirdWidth));
}

// Replaces column k's two entries by the nearest good columns of [first,
// end) on each side; false when there is none.
template <typename Good>
bool ReplaceColumn(std::span<double> values, int first, int end, int distance, int k, Good good)
{
    // The search skips bad neighbours but stays inside [first, end), so a column is never repaired
    // from another segment.
    int left = k - 1;
    while (left >= first && !good(left))
        --left;
    int right = k + 1;
    while (right < end && !good(right))
        ++right;
    const bool hasLeft = left >= first;
    const bool hasRight = right < end;
    if (!hasLeft && !hasRight)
        return false;
    // A column has two entries, k and k + distance (one per third), and both are repaired from the
    // same neighbour columns.
    for (int offset : {0, distance}) {
        const double leftValue = hasLeft ? values[static_cast<std::size_t>(left + offset)] : 0.0;
        const double rightValue = hasRight ? values[static_cast<std::size_t>(right + offset)] : 0.0;
        double& value = values[static_cast<std::size_t>(k + offset)];
        if (hasLeft && hasRight)
            value = (leftValue + rightValue) / 2;
        else
            value = hasLeft ? leftValue : rightValue;
    }
    return true;
}

template <typename Bad, typename Good>
int ReplaceBadColumns(std::span<double> values, int first, int end, int distance, Bad bad, Good good)
{
    int replaced = 0;
    // Columns are fixed from left to right, and the predicates read the current values, so a
    // column already replaced can be the left neighbour of the next one.
    for (int k = first; k < end; ++k) {
        if (!bad(k))
            continue;
        if (!ReplaceColumn(values, first, end, distance, k, good))
            return -1;
        ++replaced;
    }
    return replaced;
}

// Gains of one third of one side from its white and black levels.
void ThirdGains(std::span<double> gains, std::span<const double> offsets)
{
    // On entry gains holds white levels. A white level of 200 over a black level of 20 becomes 220
    // / 180, about 1.22. The 17 columns at each edge copy the nearest measured gain.
    constexpr int kFirstMeasured = 17;
    constexpr int kLastMeasured = kCisThirdWidth - 17;  // 703
    for (int k = kFirstMeasured; k <= kLastMeasured; ++k) {
        const auto i = static_cast<std::size_t>(k);
        // A column that sees no more in white than in black (a dead pixel)
        // gets the largest gain: the outlier smoothing then replaces it.
        gains[i] = 220.0 / std::max(gains[i] - offsets[i], 1.0);
    }
    for (int k = 0; k < kFirstMeasured; ++k)
        gains[static_cast<std::size_t>(k)] = gains[kFirstMeasured];
    for (int k = kLastMeasured + 1; k < kCisThirdWidth; ++k)
        gains[static_cast<std::size_t>(k)] = gains[kLastMeasured];
}

void FinishSide(std::span<const double> gains, std::span<const double> offsets, CIS_PARAMETERS& block,
                std::size_t firstWord)
{
    // Columns past kCisTableColumns get the neutral word, gain 1 and offset 0.
    for (std::size_t k = 0; k < kCisTableColumns; ++k)
        block.words[firstWord + k] = CisColumnWord(static_cast<int>(k), gains[k], offsets[k]);
    for (std::size_t k = kCisTableColumns; k < kColumnWordsPerSide; ++k)
        block.words[firstWord + k] = CisColumnWord(static_cast<int>(k), 1.0, 0.0);
}

}  // namespace

int SegmentFirst(int segment)
{
    // The three segments cover [16, 216), [216, 432) and [432, kCisThirdWidth - 16); the 16
    // columns at each end of a third are left out.
    static constexpr std::array<int, kCisSegments> kFirst = {16, 216, 432};
    return kFirst[static_cast<std::size_t>(segment)];
}

int SegmentEnd(int segment)
{
    return segment + 1 < kCisSegments ? SegmentFirst(segment + 1) : kCisThirdWidth - 16;
}

STRIP_STATS ComputeThirdStats(const CIS_IMAGE& image, int third)
{
    STRIP_STATS strip;
    const int width = image.width;
    // line points at the start of the chosen third within the row; only columns inside the
    // segments are added to the sums.
    const int thirdWidth = width / 3;
    for (int row = 0; row < image.height; ++row) {
        const std::uint8_t* line = image.pixels.data() + static_cast<std::size_t>(row) * static_cast<std::size_t>(width)
                                   + static_cast<std::size_t>(third * thirdWidth);
        for (int column = SegmentFirst(0); column < SegmentEnd(kCisSegments - 1); ++column)
            strip.columnSums[static_cast<std::size_t>(column)] += line[column];
    }
    for (int segment = 0; segment < kCisSegments; ++segment) {
        std::int64_t sum = 0;
        std::int32_t largest = 0;
        for (int column = SegmentFirst(segment); column < SegmentEnd(segment); ++column) {
            sum += strip.columnSums[static_cast<std::size_t>(column)];
            largest = std::max(largest, strip.columnSums[static_cast<std::size_t>(column)]);
        }
        const int count = SegmentEnd(segment) - SegmentFirst(segment);
        const auto s = static_cast<std::size_t>(segment);
        strip.counts[s] = count;
        // The mean divides a segment's total by height times column count, giving the average
        // pixel value; the maximum is the brightest column's sum over height.
        strip.means[s] = static_cast<float>(static_cast<double>(sum) / (static_cast<double>(image.height) * count));
        strip.maxima[s] = static_cast<float>(static_cast<double>(largest) / image.height);
    }
    return strip;
}

STRIP_STATS4 ComputeStripStats(const CIS_IMAGE& y, const CIS_IMAGE& u)
{
    // The order (Y third 1, Y third 2, U third 1, U third 2) is the one the strips[0] to strips[3]
    // indexing elsewhere relies on.
    return {ComputeThirdStats(y, 1), ComputeThirdStats(y, 2), ComputeThirdStats(u, 1), ComputeThirdStats(u, 2)};
}

STRIP_STATS6 ComputeColourStripStats(const CIS_IMAGE& y, const CIS_IMAGE& u)
{
    return {ComputeThirdStats(y, 0), ComputeThirdStats(y, 1), ComputeThirdStats(y, 2),
            ComputeThirdStats(u, 0), ComputeThirdStats(u, 1), ComputeThirdStats(u, 2)};
}

float WeightedMean(const STRIP_STATS& strip)
{
    float sum = 0;
    int count = 0;
    for (std::size_t s = 0; s < kCisSegments; ++s) {
        // Each segment mean is weighted by its column count, so the wider segments count for more.
        sum += strip.means[s] * static_cast<float>(strip.counts[s]);
        count += strip.counts[s];
    }
    return count == 0 ? 0.0f : sum / static_cast<float>(count);
}

float LargestMaximum(const STRIP_STATS& strip)
{
    return std::max({0.0f, strip.maxima[0], strip.maxima[1], strip.maxima[2]});
}

namespace {

// A third that saw no white (a dead sensor chip, paper that does not cover
// it) gives the balances a divisor or a target near 0: they would pull its
// setting word to a limit and the column gains would divide by nothing.
bool AnyThirdSawNoWhite(std::span<const STRIP_STATS> strips)
{
    return std::any_of(strips.begin(), strips.end(),
                       [](const STRIP_STATS& strip) { return WeightedMean(strip) < kSawWhiteLevel; });
}

}  // namespace

int CheckWhiteLevel(const STRIP_STATS4& strips)
{
    if (AnyThirdSawNoWhite(strips))
        return -1;
    for (std::size_t s = 0; s < kCisSegments; ++s) {
        // A segment fails when both Y thirds, or both U thirds, average under 35 there.
        const bool yDark = strips[0].means[s] < 35 && strips[1].means[s] < 35;
        const bool uDark = strips[2].means[s] < 35 && strips[3].means[s] < 35;
        if (yDark || uDark)
            return -1;
    }
    return 0;
}

int CheckBlackLevel(const STRIP_STATS4& strips)
{
    // Any segment of any strip averaging 35 or more refuses the black capture.
    for (std::size_t s = 0; s < kCisSegments; ++s)
        for (const STRIP_STATS& strip : strips)
            if (strip.means[s] >= 35)
                return -1;
    return 0;
}

int CheckColourWhite(const STRIP_STATS6& strips)
{
    if (AnyThirdSawNoWhite(strips))
        return -1;
    for (std::size_t s = 0; s < kCisSegments; ++s) {
        const auto dark = [&](std::size_t third) { return strips[third].means[s] < kSawWhiteLevel; };
        const bool yDark = dark(0) && dark(1) && dark(2);
        const bool uDark = dark(3) && dark(4) && dark(5);
        if (yDark || uDark)
            return -1;
    }
    return 0;
}

int CheckCisModel(const STRIP_STATS4& strips, int model)
{
    const float a = LargestMaximum(strips[1]);
    const float b = LargestMaximum(strips[3]);
    // Models 0 and 2 pass when both third-2 maxima stay at or below 120, the others when both
    // reach 120; exactly 120 passes for every model.
    const bool pass = (model == 0 || model == 2) ? (a <= 120 && b <= 120) : (a >= 120 && b >= 120);
    return pass ? 0 : -1;
}

int BalanceStripGains(const STRIP_STATS4& strips, CIS_PARAMETERS& block, bool saturationStep)
{
    const float a = LargestMaximum(strips[0]);
    const float f = LargestMaximum(strips[1]);
    const float g = LargestMaximum(strips[2]);
    const float h = LargestMaximum(strips[3]);
    const float c = WeightedMean(strips[0]);
    const float q = WeightedMean(strips[1]);
    const float b = WeightedMean(strips[2]);
    const float e = WeightedMean(strips[3]);

    bool inRange = true;
    if (saturationStep) {
        bool applied = false;
        struct Pair {
            std::size_t first;
            std::size_t second;
            float maximum;
        };
        // Example: a maximum of 242 is 22 over; with a gap of 120 the second word falls by 120 *
        // 22 / 220 = 12.
        for (const Pair& pair : {Pair{4101, 4102, a}, Pair{4105, 4106, f}, Pair{4120, 4121, g}, Pair{4124, 4125, h}})
            if (pair.maximum > 220) {
                const auto over = static_cast<float>(pair.maximum - 220);
                inRange &= SetWord(block, pair.second,
                                   Word(block, pair.second) - PairGap(block, pair.first, pair.second) * over / 220);
                applied = true;
            }
        if (applied)
            return inRange ? -1 : kCisWordOutOfRange;
    }

    bool adjusted = false;
    const auto raise = [&](std::size_t first, std::size_t second, float maximum) {
        // Example: with f = 164 and a gap of 120 the word rises by 120 * 41 / 164 = 30, never
        // above 320.
        if (maximum < 200 && Word(block, second) < 320) {
            const double raised = PairGap(block, first, second) * (205 - maximum) / maximum + Word(block, second);
            inRange &= SetWord(block, second, std::min(std::trunc(raised), 320.0));
            adjusted = true;
        }
    };
    raise(4105, 4106, f);
    raise(4124, 4125, h);

    // The middle third follows the last one: Y by the ratio to the last
    // third, U by the same ratio.
    const auto balance = [&](std::size_t first, std::size_t second, float middle, float last) {
        const auto difference = static_cast<float>(std::fabs(middle - last));
        // The tolerance is 1/40 of the two means' sum, at least 6: means of 150 and 130 give 7, so
        // their difference of 20 moves the word by gap * 20 / 130.
        const double limit = std::max((static_cast<double>(middle) + last) / 40, 6.0);
        if (difference <= limit)
            return;
        const double step = PairGap(block, first, second) * difference / last;
        // The word is lowered only from 101 upward, to at least 100, and raised only up to 319, to
        // at most 320, which keeps it within [100, 320].
        if (last < middle && Word(block, second) >= 101) {
            inRange &= SetWord(block, second, std::max(std::trunc(Word(block, second) - step), 100.0));
            adjusted = true;
        } else if (last >= middle && Word(block, second) <= 319) {
            inRange &= SetWord(block, second, std::min(std::trunc(Word(block, second) + step), 320.0));
            adjusted = true;
        }
    };
    balance(4101, 4102, c, q);
    balance(4120, 4121, b, e);
    if (!inRange)
        return kCisWordOutOfRange;
    return adjusted ? -1 : 0;
}

int BalanceColourGains(const STRIP_STATS6& strips, CIS_PARAMETERS& block)
{
    const float i = WeightedMean(strips[0]);
    const float n = WeightedMean(strips[1]);
    const float j = WeightedMean(strips[2]);
    const float l = WeightedMean(strips[3]);
    const float k = WeightedMean(strips[4]);
    const float o = WeightedMean(strips[5]);
    // CheckColourWhite refuses a capture with a third too dark to divide by.
    bool applied = false;
    bool inRange = true;
    // The word moves only when the difference exceeds 4 and the word is above 80, and it never
    // goes below 80.
    const auto lower = [&](std::size_t first, std::size_t second, double difference, auto step) {
        if (std::fabs(difference) > 4 && Word(block, second) > 80) {
            const double lowered = Word(block, second) - step(PairGap(block, first, second));
            inRange &= SetWord(block, second, std::max(std::trunc(lowered), 80.0));
            applied = true;
        }
    };
    // The first third to the last by their ratio (a float); the middle one
    // to the last divided by 1.15, by the difference d (a float).
    const auto firstRatio = static_cast<float>((i - j) / i);
    lower(4103, 4104, i - j, [&](double gap) { return gap * firstRatio; });
    // Example: n = 160 and j = 180 give d = 184 - 180 = 4, which is not above 4, so that word
    // stays.
    const auto d = static_cast<float>(1.15 * n - j);
    lower(4099, 4100, d, [&](double gap) { return gap * d / n / 1.15; });
    const auto uFirstRatio = static_cast<float>((l - o) / l);
    lower(4122, 4123, l - o, [&](double gap) { return gap * uFirstRatio; });
    const auto e = static_cast<float>(1.15 * k - o);
    lower(4118, 4119, e, [&](double gap) { return gap * e / k / 1.15; });
    if (!inRange)
        return kCisWordOutOfRange;
    return applied ? -1 : 0;
}

int AdjustLevelWords(CIS_PARAMETERS& block, int height, CIS_COLUMN_TABLE& table, const STRIP_STATS4& strips)
{
    struct LevelWord {
        std::size_t index;
        std::size_t segment;
        std::size_t middle;  // strip records of the side
    };
    static constexpr std::array<LevelWord, 6> kLevelWords = {{
        {4113, 0, 0}, {4111, 1, 0}, {4109, 2, 0}, {4132, 0, 2}, {4130, 1, 2}, {4128, 2, 2},
    }};
    bool changed = false;
    bool inRange = true;
    for (const LevelWord& level : kLevelWords) {
        const float m = std::max(strips[level.middle].maxima[level.segment], strips[level.middle + 1].maxima[level.segment]);
        const double old = Word(block, level.index);
        if (m < 215) {
            // Example: old = 0 and m = 200 give p = 1.1, so updated = trunc(76 - 69.09) = 6.
            const auto p = static_cast<float>((220 / m) * (76 / (76 - old)));
            const double updated = std::trunc(76 - 76 / p);
            if (updated != old) {
                inRange &= SetWord(block, level.index, updated);
                changed = true;
            }
        } else if (m == 255 && old > 0) {
            // Saturated: one step down, at most to 0.
            inRange &= SetWord(block, level.index, old - 1);
        }
    }
    if (!inRange)
        return kCisWordOutOfRange;
    if (changed)
        return -1;
    // White levels are stored only when no level word changed; ComputeColumnGains later turns
    // these arrays into gains.
    StoreSideLevels(strips[0], strips[1], height, table.arrays[kYGains]);
    StoreSideLevels(strips[2], strips[3], height, table.arrays[kUGains]);
    return 0;
}

int MeasureBlackLevels(int height, const STRIP_STATS4& strips, CIS_COLUMN_TABLE& table)
{
    // Black levels go into the offset arrays first; columns at 35 or more are then replaced range
    // by range.
    StoreSideLevels(strips[0], strips[1], height, table.arrays[kYOffsets]);
    StoreSideLevels(strips[2], strips[3], height, table.arrays[kUOffsets]);
    constexpr std::array<std::pair<int, int>, 3> kRanges = {{{0, 216}, {216, 432}, {432, kCisThirdWidth}}};
    for (auto [first, end] : kRanges)
        for (int array : {kYOffsets, kUOffsets})
            if (ReplaceHighBlack(table.arrays[static_cast<std::size_t>(array)], first, end, kCisThirdWidth) < 0)
                return -1;
    return 0;
}

int ReplaceHighBlack(std::span<double> values, int first, int end, int distance)
{
    const auto high = [&](int k) {
        // A column is high when its entry in either third reaches 35.
        return values[static_cast<std::size_t>(k)] >= 35 || values[static_cast<std::size_t>(distance + k)] >= 35;
    };
    return ReplaceBadColumns(values, first, end, distance, high, [&](int k) { return !high(k); });
}

int SmoothGainOutliers(std::span<double> gains, int first, int end, int distance)
{
    double sumMiddle = 0;
    double sumLast = 0;
    for (int k = first; k < end; ++k) {
        sumMiddle += gains[static_cast<std::size_t>(k)];
        sumLast += gains[static_cast<std::size_t>(distance + k)];
    }
    // Outliers are more than 15% above the block mean in either third; only columns below the mean
    // in both thirds may replace them.
    const double meanMiddle = sumMiddle / (end - first);
    const double meanLast = sumLast / (end - first);
    const auto outlier = [&](int k) {
        return gains[static_cast<std::size_t>(k)] > 1.15 * meanMiddle
               || gains[static_cast<std::size_t>(distance + k)] > 1.15 * meanLast;
    };
    const auto below = [&](int k) {
        return gains[static_cast<std::size_t>(k)] < meanMiddle && gains[static_cast<std::size_t>(distance + k)] < meanLast;
    };
    return ReplaceBadColumns(gains, first, end, distance, outlier, below);
}

int ComputeColumnGains(int width, CIS_COLUMN_TABLE& table)
{
    // The gain arrays must already hold white levels (AdjustLevelWords) and the offsets black
    // levels (MeasureBlackLevels); the gains are computed in place.
    for (auto [gains, offsets] : {std::pair{kYGains, kYOffsets}, {kUGains, kUOffsets}})
        for (std::size_t third : {0, 1}) {
            std::span<double> gainArray = table.arrays[static_cast<std::size_t>(gains)];
            std::span<const double> offsetArray = table.arrays[static_cast<std::size_t>(offsets)];
            ThirdGains(gainArray.subspan(third * kCisThirdWidth, kCisThirdWidth),
                       offsetArray.subspan(third * kCisThirdWidth, kCisThirdWidth));
        }
    constexpr int kBlock = 72;
    constexpr int kMostOutliers = 27;
    int count = 0;
    // There are width / 216 blocks of 72 columns each: a width of 2160 gives 10 blocks covering
    // columns 0 to 719. The result is the outlier count of the last U block, or a negative code
    // telling which array and which failure stopped it.
    for (int block = 0; block < width / 216; ++block) {
        const int first = block * kBlock;
        count = SmoothGainOutliers(table.arrays[kYGains], first, first + kBlock, kCisThirdWidth);
        if (count < 0)
            return -1;
        if (count > kMostOutliers)
            return -2;
        count = SmoothGainOutliers(table.arrays[kUGains], first, first + kBlock, kCisThirdWidth);
        if (count < 0)
            return -3;
        if (count > kMostOutliers)
            return -4;
    }
    return count;
}

std::uint32_t CisColumnWord(int column, double gain, double offset)
{
    // The gain has ten bits (four times at most); more would run into the
    // column number.
    const double g = std::clamp(std::trunc(256 * gain + 0.5), 0.0, 1023.0);
    // Example: offset 20 with gain 1.5 gives trunc(10 + 0.5) = 10; any result outside [0, 15]
    // becomes 15.
    double b = std::trunc(offset * gain / 3 + 0.5);
    if (b > 15 || b < 0)
        b = 15;
    // Bits 0 to 3 hold b, bits 4 to 13 the gain, and bits 14 and up the column; 16 * 1023 = 16368
    // stays below 16384.
    return static_cast<std::uint32_t>(16384 * column) + 16 * static_cast<std::uint32_t>(g) + static_cast<std::uint32_t>(b);
}

void InitCisParameters(int model, CIS_PARAMETERS& block, CIS_COLUMN_TABLE& table, CIS_UNIT_TABLE& unit)
{
    table.Reset();
    unit.Reset();
    for (std::size_t k = 0; k < kColumnWordsPerSide; ++k) {
        block.words[k] = CisColumnWord(static_cast<int>(k), 1.0, 0.0);
        block.words[kUColumnWords + k] = block.words[k];
    }
    // A model outside [0, kCisModelCount) leaves the setting words as they were; only column and
    // control words are written.
    if (model >= 0 && model < kCisModelCount) {
        const std::uint32_t middle = (model == 0 || model == 2) ? 160 : 80;
        for (std::size_t i = 4099; i <= 4108; ++i)
            block.words[i] = 40;
        for (std::size_t i = 4118; i <= 4127; ++i)
            block.words[i] = 40;
        block.words[4102] = middle;
        block.words[4106] = 160;
        block.words[4121] = middle;
        block.words[4125] = 160;
        for (std::size_t i = 4109; i <= 4114; ++i)
            block.words[i] = 0;
        for (std::size_t i = 4128; i <= 4133; ++i)
            block.words[i] = 0;
    }
    for (const ControlWord& word : kControlWords)
        if (SetAtStart(word.index))
            block.words[word.index] = word.start;
}

void FinishCisParameters(const CIS_COLUMN_TABLE& table, CIS_PARAMETERS& block)
{
    FinishSide(table.arrays[kYGains], table.arrays[kYOffsets], block, 0);
    FinishSide(table.arrays[kUGains], table.arrays[kUOffsets], block, kUColumnWords);
    for (std::size_t i : {4110u, 4112u, 4114u, 4129u, 4131u, 4133u})
        block.words[i] = 0;
    for (const ControlWord& word : kControlWords)
        block.words[word.index] = word.end;
}

void ApplyColumnCorrection(int width, int height, std::span<std::uint8_t> pixels, std::span<const double> gains,
                           std::span<const double> offsets)
{
    const int third = width / 3;
    // Only the pixels after the first third are corrected; gains[0] and offsets[0] belong to pixel
    // column third.
    const auto corrected = static_cast<std::size_t>(width - third);
    // What each pixel value becomes, column by column; neighbours with the
    // same gain and offset share one table.
    std::vector<std::array<std::uint8_t, 256>> tables;
    std::vector<std::size_t> tableOf(corrected);
    for (std::size_t i = 0; i < corrected; ++i) {
        // Neighbouring columns with the same gain and offset share a table, so a flat stretch
        // builds just one.
        if (i > 0 && gains[i] == gains[i - 1] && offsets[i] == offsets[i - 1]) {
            tableOf[i] = tableOf[i - 1];
            continue;
        }
        tableOf[i] = tables.size();
        std::array<std::uint8_t, 256>& table = tables.emplace_back();
        for (int value = 0; value < 256; ++value) {
            // Example: offset 20.5, gain 1.2 and value 100 give trunc(79.5) = 79, then trunc(94.8
            // + 0.5) = 95; values below the offset become 0 and results are capped at 255.
            if (value < offsets[i]) {
                table[static_cast<std::size_t>(value)] = 0;
                continue;
            }
            const double scaled = std::trunc(gains[i] * std::trunc(value - offsets[i]) + 0.5);
            table[static_cast<std::size_t>(value)] = static_cast<std::uint8_t>(std::min(scaled, 255.0));
        }
    }
    for (int row = 0; row < height; ++row) {
        std::uint8_t* line = pixels.data() + static_cast<std::size_t>(row) * static_cast<std::size_t>(width)
                             + static_cast<std::size_t>(third);
        for (std::size_t i = 0; i < corrected; ++i)
            line[i] = tables[tableOf[i]][line[i]];
    }
}

}  // namespace ostrevan
