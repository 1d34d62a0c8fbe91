#pragma once

// Reading back the full CIS images of a note that the station saved as
// .mp8 files, and the arithmetic of the viewer that shows them: where the
// two images sit in the window, how its scroll bars step, and each image's
// grey-level histogram curve.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "cipher_keys.h"
#include "wave_plot.h"

namespace ostrevan {

inline constexpr int kCisImageWidth = 2160;
inline constexpr int kCisImageHeight = 360;
inline constexpr std::size_t kCisImageBytes = std::size_t{kCisImageWidth} * kCisImageHeight;

// "<folder>/Image_Y_all<n>.mp8" (side 0) or "<folder>/Image_U_all<n>.mp8".
std::string FullImagePath(const std::string& folder, int side, int noteIndex);

// One side's pixels, top row first; error says why there are none.
struct CisImageRead {
    std::vector<std::uint8_t> pixels;
    std::string error;
};
// Reads one .mp8 file of a 2160 x 360 image: it must hold its 1080-byte
// header and every pixel, and the deciphered header must describe such an
// image; the rows, stored bottom up, come back top row first.
CisImageRead ReadCisImageFile(const std::string& path, const Rc4Key& key);

// Both sides of a note, or nothing and the first error.
struct CisImagePair {
    std::vector<std::uint8_t> y;
    std::vector<std::uint8_t> u;
    std::string error;
};
CisImagePair ReadCisImagePair(const std::string& folder, int noteIndex, const Rc4Key& key);

// 256 bins over 0..255 where a pixel of 255 falls outside the range (so is
// not counted), normalised to a sum of 1.
std::array<float, 256> GreyHistogram(const std::vector<std::uint8_t>& pixels);
// The curve on a 256 x 256 plot: bin i at (i, 256 - h) with h the bin's share
// scaled so that 2 % reaches the top edge.
std::array<PlotPoint, 256> HistogramCurve(const std::array<float, 256>& histogram);

// Fit mode: both images one above the other, as large as the window lets
// them be while keeping their shape.
struct CisViewPlacement {
    PlotRect y, u, yHistogram, uHistogram;
};
CisViewPlacement FitCisImages(int clientWidth, int clientHeight);
// Full-size mode with the scroll offsets.
CisViewPlacement FullSizeCisImages(int scrollX, int scrollY);
// The scroll range of full-size mode: 0 up to how far the images stick out.
int HorizontalScrollMaximum(int clientWidth);
int VerticalScrollMaximum(int clientHeight);

enum class ScrollStep { LineBack, LineOn, PageBack, PageOn, Track, First, Last, Other };
int ScrollPosition(ScrollStep step, int position, int trackPosition, int maximum);

}  // namespace ostrevan
