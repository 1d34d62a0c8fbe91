/*
 * Builds a simulated capture from two contact image sensors: an 8-byte header holding width and
 * height, then the side Y image and then the side U image. Each column's value is worked out once
 * per side, as a black level plus, over white paper, a response shaped by the parameter block's
 * setting pairs and level words, and then passed through that column's gain and offset word. Every
 * row of the column then gets its own seeded noise, and a dark third is stamped over the finished
 * side. The fault fields of the sensor change the response of single columns, blocks, segments or
 * whole thirds. Because sensor.captures goes up on each call, successive captures differ in noise
 * yet repeat exactly for the same seed.
 */
#include "cis_sensor.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace machinesim {

namespace {

// 2160 / 3 = 720 columns per third.
constexpr int kThird = CisSensor::kWidth / 3;
// Each side has 2048 per-column correction words at the start of the block, so side U's words
// begin at index 2048.
constexpr int kSideWords = 2048;

// Setting pairs (first, second word) of side Y for each third, in white
// light and in colour light; side U's words lie 19 further on.
constexpr int kWhitePairs[3] = {4099, 4101, 4105};
constexpr int kColourPairs[3] = {4103, 4099, 4105};
constexpr int kSideStep = 19;
// Level words of segments S1, S2, S3 of side Y.
constexpr int kLevelWords[3] = {4113, 4111, 4109};
// How strongly each third answers the colour light.
constexpr double kColourResponse[3] = {1.2, 0.8, 1.0};

// Words are read as signed 32-bit, so a stored value with its top bit set gives a negative number,
// and then a negative gap or level.
double Word(const ostrevan::CIS_PARAMETERS& block, int index)
{
    return static_cast<double>(static_cast<std::int32_t>(block.words[static_cast<std::size_t>(index)]));
}

// A third splits 216 / 216 / 288: columns 0 to 215 form segment 0, 216 to 431 segment 1, and 432
// to 719 segment 2.
int Segment(int columnInThird)
{
    return columnInThird < 216 ? 0 : (columnInThird < 432 ? 1 : 2);
}

bool Contains(const std::vector<int>& columns, int column)
{
    return std::find(columns.begin(), columns.end(), column) != columns.end();
}

// What a column sees of the white paper before its gain.
double WhiteResponse(const CisSensor& sensor, const ostrevan::CIS_PARAMETERS& block, bool colour, int side,
                     int column)
{
    // Example: column 1000 in white light on side Y gives third 1, inThird 280 and segment 1, so
    // the pair starts at word 4101 and the level comes from word 4111.
    const int third = column / kThird;
    const int inThird = column % kThird;
    const int pair = (colour ? kColourPairs : kWhitePairs)[third] + side * kSideStep;
    // The gap is the second word minus the first, never below 0. The level is capped at 70, so 76
    // / (76 - level) runs from 1 at level 0 to 76 / 6 at the cap; level 38 doubles the response.
    const double gap = std::max(Word(block, pair + 1) - Word(block, pair), 0.0);
    const double level = std::min(Word(block, kLevelWords[Segment(inThird)] + side * kSideStep), 70.0);
    const double pattern = 1 + 0.06 * std::sin(column * 0.05 + side);
    double response = (sensor.sixteenMega ? 2.4 : 0.55) * gap * pattern * 76 / (76 - level);
    if (colour)
        response *= kColourResponse[third];
    const CisSensorFaults& faults = sensor.faults;
    // A dead column returns 0 before the outlier and dark-segment faults apply, so it stays dark
    // whatever else is injected.
    if (Contains(faults.deadColumns, column))
        return 0;
    const int block72 = inThird / 72;
    // With outlierBlock 2 and outlierCount 28, columns 144 to 171 of the middle third (capture
    // columns 864 to 891) keep 60 % of their light.
    if (third == 1 && block72 == faults.outlierBlock && inThird - 72 * block72 < faults.outlierCount)
        response *= 0.6;
    if (side == 0 && third > 0 && Segment(inThird) == faults.darkYSegment)
        response *= 0.1;
    return response;
}

double BlackLevel(const CisSensor& sensor, int side, int column)
{
    if (side == 0 && Contains(sensor.faults.hotYColumns, column))
        return 40;
    // Gives a fixed pattern between 4 and 8 that changes with column and side.
    return 4 + (column * 7 + side * 3) % 5;
}

// The column's gain and offset from the block (middle and last third only).
double Corrected(const ostrevan::CIS_PARAMETERS& block, int side, int column, double raw)
{
    // Columns of the first third are not corrected. For the others, column 1000 on side U reads
    // word 2048 + 280.
    if (column < kThird)
        return raw;
    const std::uint32_t word = block.words[static_cast<std::size_t>(side * kSideWords + column - kThird)];
    // Bits 4 to 13 give the gain in 256ths and the low four bits an offset in steps of 3: word
    // 0x1003 gives gain 1.0 and subtracts 9.
    const double gain = static_cast<double>((word >> 4) & 0x3FF) / 256;
    const double offsetTerm = word & 15;
    return raw * gain - 3 * offsetTerm;
}

void DarkenThird(const DarkThird& dark, int height, std::uint8_t* image)
{
    const auto width = static_cast<std::size_t>(CisSensor::kWidth);
    const auto first = static_cast<std::size_t>(dark.third * kThird);
    for (int row = 0; row < height; ++row)
        std::fill_n(image + static_cast<std::size_t>(row) * width + first, kThird, std::uint8_t{0});
    // That is 688 columns, so the stray pixels fall within columns 16 to 703 of the third.
    constexpr int kSegmentColumns = kThird - 32;  // columns 16 to 703 of the third
    for (int pixel = 0; pixel < dark.strayPixels; ++pixel) {
        const auto row = static_cast<std::size_t>(pixel % height);
        // Pixel 0 lands on row 0, column 16 of the third, and pixel 1 on row 1, column 29; rows
        // repeat every height pixels.
        const auto column = static_cast<std::size_t>(16 + pixel * 13 % kSegmentColumns);
        image[row * width + first + column] = 1;
    }
}

}  // namespace

std::vector<std::uint8_t> CaptureCis(CisSensor& sensor, const ostrevan::CIS_PARAMETERS& block, std::int32_t selector)
{
    const int width = CisSensor::kWidth;
    const int height = sensor.height;
    const std::size_t imageSize = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    // The width and height are copied in host byte order ahead of the two images.
    std::vector<std::uint8_t> capture(8 + 2 * imageSize);
    const auto w = static_cast<std::uint32_t>(width);
    const auto h = static_cast<std::uint32_t>(height);
    std::memcpy(capture.data(), &w, 4);
    std::memcpy(capture.data() + 4, &h, 4);
    // The count is read before it is incremented, so the first capture seeds its noise with
    // sensor.seed unchanged.
    std::uint32_t noise = sensor.seed + static_cast<std::uint32_t>(sensor.captures++) * 2654435761u;
    // Selector 0 or any negative value means white light.
    const bool colour = selector >= 1;
    for (int side = 0; side < 2; ++side) {
        std::uint8_t* image = capture.data() + 8 + static_cast<std::size_t>(side) * imageSize;
        for (int column = 0; column < width; ++column) {
            double raw = BlackLevel(sensor, side, column);
            if (sensor.whitePaper)
                raw += WhiteResponse(sensor, block, colour, side, column);
            const double value = Corrected(block, side, column, raw);
            for (int row = 0; row < height; ++row) {
                // There is one generator step per pixel, taken column by column and then row by
                // row, so changing the order of either loop changes every image for a given seed.
                noise = noise * 1664525u + 1013904223u;
                const double noisy = value + static_cast<double>(noise >> 29) - 3.5;  // -3.5 to 3.5
                // The value is rounded to the nearest integer and clamped to 0 to 255, so strong
                // responses saturate at 255.
                image[static_cast<std::size_t>(row) * static_cast<std::size_t>(width) + static_cast<std::size_t>(column)]
                    = static_cast<std::uint8_t>(std::clamp(std::lround(noisy), 0L, 255L));
            }
        }
        // The dark third is stamped after the noise, so its zeros and stray ones are exact; a side
        // of -1 matches neither side.
        if (side == sensor.faults.darkThird.side)
            DarkenThird(sensor.faults.darkThird, height, image);
    }
    return capture;
}

}  // namespace machinesim
