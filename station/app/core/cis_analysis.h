#pragma once

// The arithmetic of the CIS calibration: statistics of the sensor strips in
// a capture, the checks of a white and a black capture, the balancing of
// the setting and level words, and the column gains and offsets that end in
// the parameter block. Plain functions over plain data; no files, no link.
//
// A capture row has three thirds; the analysis looks at the middle and the
// last one (the first one too in the colour stage). Within a third the
// columns 16 to 215, 216 to 431 and 432 to width - 17 form the segments
// S1, S2 and S3.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "machine_frames.h"

namespace ostrevan {

inline constexpr int kCisCaptureWidth = 2160;
inline constexpr int kCisThirdWidth = kCisCaptureWidth / 3;  // 720
inline constexpr int kCisTableColumns = 2 * kCisThirdWidth;  // middle and last third
inline constexpr int kCisSegments = 3;
inline constexpr std::size_t kCisCaptureBufferSize = 0x300000;

// The model of the fitted sensors, as the operator chose it.
inline constexpr int kCisModelCount = 4;  // 8M, 16M, foreign-currency 8M, foreign-currency 16M
inline bool IsColourModel(int model) { return model == 2 || model == 3; }

// Arrays of a column table, in their order.
enum CisTableArray { kYGains = 0, kUGains = 1, kYOffsets = 4, kUOffsets = 5 };

// Six arrays of columns: Y gains, U gains, two spare gain arrays, Y
// offsets, U offsets. Entry k belongs to column k of the middle third, entry
// width/3 + k to column k of the last third.
template <std::size_t Columns>
struct CIS_TABLE {
    std::array<std::array<double, Columns>, 6> arrays{};
    void Reset()
    {
        for (std::size_t i = 0; i < arrays.size(); ++i)
            arrays[i].fill(i < 4 ? 1.0 : 0.0);
    }
};
using CIS_COLUMN_TABLE = CIS_TABLE<kCisTableColumns>;  // changed by the calibration
using CIS_UNIT_TABLE = CIS_TABLE<kCisCaptureWidth>;    // never changed: uncorrected check images

// One 8-bit image of a capture, row after row.
struct CIS_IMAGE {
    int width = 0;
    int height = 0;
    std::span<const std::uint8_t> pixels;
};

// Statistics of one third of an image.
struct STRIP_STATS {
    std::array<std::int32_t, kCisThirdWidth> columnSums{};  // segment columns only, others 0
    std::array<float, kCisSegments> means{};
    std::array<float, kCisSegments> maxima{};
    std::array<int, kCisSegments> counts{};
};
// Y middle, Y last, U middle, U last.
using STRIP_STATS4 = std::array<STRIP_STATS, 4>;
// Y first, Y middle, Y last, U first, U middle, U last.
using STRIP_STATS6 = std::array<STRIP_STATS, 6>;

// First and end column of a segment within a third.
int SegmentFirst(int segment);
int SegmentEnd(int segment);

STRIP_STATS ComputeThirdStats(const CIS_IMAGE& image, int third);
STRIP_STATS4 ComputeStripStats(const CIS_IMAGE& y, const CIS_IMAGE& u);
STRIP_STATS6 ComputeColourStripStats(const CIS_IMAGE& y, const CIS_IMAGE& u);
// The segment means weighted by their column counts.
float WeightedMean(const STRIP_STATS& strip);
// The largest of 0 and the three segment maxima.
float LargestMaximum(const STRIP_STATS& strip);

// A third of a white or colour capture whose weighted mean lies below this
// saw no white. The colour check holds its segments to it too.
inline constexpr float kSawWhiteLevel = 25;

// 0 pass, -1 fail. The white and the colour check also fail when any third
// they look at saw no white.
int CheckWhiteLevel(const STRIP_STATS4& strips);
int CheckBlackLevel(const STRIP_STATS4& strips);
int CheckColourWhite(const STRIP_STATS6& strips);
int CheckCisModel(const STRIP_STATS4& strips, int model);

// A word's new value lay beyond 32 bits (the word holds the nearest end):
// the capture cannot be balanced.
inline constexpr int kCisWordOutOfRange = -2;

// 0 nothing applied, -1 a word was adjusted, kCisWordOutOfRange. The
// saturation step runs only when saturationStep is true.
int BalanceStripGains(const STRIP_STATS4& strips, CIS_PARAMETERS& block, bool saturationStep);
int BalanceColourGains(const STRIP_STATS6& strips, CIS_PARAMETERS& block);
// -1 a level word changed, kCisWordOutOfRange; else stores the white
// levels in the gain arrays and gives 0.
int AdjustLevelWords(CIS_PARAMETERS& block, int height, CIS_COLUMN_TABLE& table, const STRIP_STATS4& strips);
// 0, or -1 when a column range has no usable column.
int MeasureBlackLevels(int height, const STRIP_STATS4& strips, CIS_COLUMN_TABLE& table);

// Both replace bad columns of [first, end) by their nearest good neighbours
// within the range (column k's two entries are k and distance + k); they give
// the number of columns replaced (outliers found), or -1 when a bad column
// has no good neighbour.
int ReplaceHighBlack(std::span<double> values, int first, int end, int distance);
int SmoothGainOutliers(std::span<double> gains, int first, int end, int distance);

// Turns the white levels in the gain arrays into gains, in place, with the
// black levels in the offset arrays; the caller keeps the white levels
// elsewhere when it may need them again. 0 or more, or -1 to -4 (Y no
// neighbour, Y too noisy, U no neighbour, U too noisy).
int ComputeColumnGains(int width, CIS_COLUMN_TABLE& table);

void InitCisParameters(int model, CIS_PARAMETERS& block, CIS_COLUMN_TABLE& table, CIS_UNIT_TABLE& unit);
void FinishCisParameters(const CIS_COLUMN_TABLE& table, CIS_PARAMETERS& block);

// Corrects the image from its second third on: (pixel - offset) * gain.
void ApplyColumnCorrection(int width, int height, std::span<std::uint8_t> pixels, std::span<const double> gains,
                           std::span<const double> offsets);

// The column word the block carries for a gain and an offset.
std::uint32_t CisColumnWord(int column, double gain, double offset);

}  // namespace ostrevan
