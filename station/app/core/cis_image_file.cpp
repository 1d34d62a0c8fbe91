/*
 * Reads back and deciphers the station's saved full CIS images, and computes the viewer's
 * histogram, layout and scroll positions. ReadCisImagePair builds both file paths with
 * FullImagePath and hands each to ReadCisImageFile. That function deciphers the header, checks it
 * with HeaderDescribesCisImage, and only then deciphers the pixel rows and flips them top row
 * first. GreyHistogram feeds HistogramCurve. FitCisImages or FullSizeCisImages place the two
 * images and their histograms. ScrollPosition keeps full-size scrolling within the maximum that
 * HorizontalScrollMaximum and VerticalScrollMaximum give.
 */
#include "cis_image_file.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "mp8_image.h"
#include "rc4.h"

namespace ostrevan {

namespace {

// The bitmap info block follows the 14-byte file header; its bytes give the geometry the header
// check compares.
constexpr std::size_t kInfoAt = 14;
// A bin holding this share of the counted pixels reaches the top edge of the 256-high histogram
// plot.
constexpr float kHistogramTop = 0.02f;
constexpr int kLineStep = 10;
constexpr int kPageStep = 100;

bool HeaderDescribesCisImage(const std::array<std::uint8_t, kMp8HeaderSize>& header)
{
    if (header[0] != 'B' || header[1] != 'M')
        return false;
    // The pixel-data offset sits at header bytes 10 to 13. memcpy avoids an unaligned read.
    std::uint32_t pixelOffset = 0;
    std::memcpy(&pixelOffset, header.data() + 10, sizeof pixelOffset);
    if (pixelOffset != kMp8PixelOffsetValue)
        return false;
    const auto geometry =
        Mp8GeometryOf(std::span<const std::uint8_t, kBitmapInfoSize>(header.data() + kInfoAt, kBitmapInfoSize));
    // All three tests must pass: a wrong key makes the deciphered signature, offset or size fail,
    // so the caller gets an error rather than noise.
    return geometry && geometry->width == kCisImageWidth && geometry->height == kCisImageHeight;
}

}  // namespace

std::string FullImagePath(const std::string& folder, int side, int noteIndex)
{
    char name[48];
    // Any side other than 0 names the U file.
    std::snprintf(name, sizeof name, side == 0 ? "Image_Y_all%d.mp8" : "Image_U_all%d.mp8", noteIndex);
    return folder + "/" + name;
}

CisImageRead ReadCisImageFile(const std::string& path, const Rc4Key& key)
{
    CisImageRead read;
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        read.error = path + "：文件不存在或无法打开";
        return read;
    }
    std::array<std::uint8_t, kMp8HeaderSize> header{};
    std::vector<std::uint8_t> rows(kCisImageBytes);
    file.read(reinterpret_cast<char*>(header.data()), static_cast<std::streamsize>(header.size()));
    file.read(reinterpret_cast<char*>(rows.data()), static_cast<std::streamsize>(rows.size()));
    // Either read coming up short fails the stream. Bytes after the last pixel row are never read,
    // so a longer file still passes.
    if (!file) {
        read.error = path + "：文件太短，不是2160×360的CIS图像";
        return read;
    }
    Rc4Crypt(header.data(), key, header.data(), header.size());
    if (!HeaderDescribesCisImage(header)) {
        read.error = path + "：文件头不是2160×360的8位图像（文件损坏或密钥不符）";
        return read;
    }
    // The rows are deciphered only after the header check passes, so a file with a bad header
    // never has its pixels deciphered.
    Rc4Crypt(rows.data(), key, rows.data(), rows.size());
    read.pixels.resize(kCisImageBytes);
    // The stored rows run bottom up. Output row 0 takes stored row 359, and output row 359 takes
    // stored row 0.
    for (int y = 0; y < kCisImageHeight; ++y)
        std::memcpy(read.pixels.data() + std::size_t(y) * kCisImageWidth,
                    rows.data() + std::size_t(kCisImageHeight - 1 - y) * kCisImageWidth, kCisImageWidth);
    return read;
}

CisImagePair ReadCisImagePair(const std::string& folder, int noteIndex, const Rc4Key& key)
{
    CisImagePair pair;
    CisImageRead y = ReadCisImageFile(FullImagePath(folder, 0, noteIndex), key);
    if (!y.error.empty()) {
        pair.error = y.error;
        return pair;
    }
    // U is read only when Y succeeded. On either error both pixel vectors stay empty and only the
    // first error is kept.
    CisImageRead u = ReadCisImageFile(FullImagePath(folder, 1, noteIndex), key);
    if (!u.error.empty()) {
        pair.error = u.error;
        return pair;
    }
    pair.y = std::move(y.pixels);
    pair.u = std::move(u.pixels);
    return pair;
}

std::array<float, 256> GreyHistogram(const std::vector<std::uint8_t>& pixels)
{
    std::array<std::uint64_t, 256> counts{};
    std::uint64_t total = 0;
    for (const std::uint8_t value : pixels) {
        // Pixels of 255 are skipped, so they are left out of both the bin counts and the total
        // used for normalising.
        if (value == 255)
            continue;
        ++counts[value];
        ++total;
    }
    std::array<float, 256> histogram{};
    // With no pixels, or only 255s, every bin stays 0 instead of dividing by zero.
    if (total == 0)
        return histogram;
    for (std::size_t i = 0; i < counts.size(); ++i)
        histogram[i] = static_cast<float>(static_cast<double>(counts[i]) / static_cast<double>(total));
    return histogram;
}

std::array<PlotPoint, 256> HistogramCurve(const std::array<float, 256>& histogram)
{
    std::array<PlotPoint, 256> curve{};
    for (std::size_t i = 0; i < histogram.size(); ++i) {
        // Example: a share of 0.01 gives h = lround(0.01 × 256 / 0.02) = 128, so y is 128. A share
        // above 0.02 gives a negative y, above the plot.
        const auto h = static_cast<int>(std::lround(histogram[i] * 256.0f / kHistogramTop));
        curve[i] = {static_cast<int>(i), 256 - h};
    }
    return curve;
}

CisViewPlacement FitCisImages(int clientWidth, int clientHeight)
{
    // a is the image height at full window width, and b is the image width. Example: a 1080 × 400
    // client gives a = 180, b = 1080 and y0 = (400 − 360) / 2 = 20.
    int a = clientWidth * kCisImageHeight / kCisImageWidth;
    int b = clientWidth;
    int x0 = 0;
    int y0 = (clientHeight - 2 * a) / 2;
    // When the two stacked images are too tall, height rules instead. Example: for 1080 × 300, a =
    // 150, b = 900 and x0 = 90.
    if (2 * a > clientHeight) {
        a = clientHeight / 2;
        b = a * kCisImageWidth / kCisImageHeight;
        x0 = (clientWidth - b) / 2;
        y0 = 0;
    }
    // Each histogram rectangle covers the left third of its image's rectangle.
    return {{x0, y0, x0 + b, y0 + a},
            {x0, y0 + a, x0 + b, y0 + 2 * a},
            {x0, y0, x0 + b / 3, y0 + a},
            {x0, y0 + a, x0 + b / 3, y0 + 2 * a}};
}

CisViewPlacement FullSizeCisImages(int sx, int sy)
{
    constexpr int w = kCisImageWidth;
    constexpr int h = kCisImageHeight;
    // The images keep their native size and are shifted left and up by the scroll offsets.
    return {{-sx, -sy, w - sx, h - sy},
            {-sx, h - sy, w - sx, 2 * h - sy},
            {-sx, -sy, w / 3 - sx, h - sy},
            {-sx, h - sy, w / 3 - sx, 2 * h - sy}};
}

int HorizontalScrollMaximum(int clientWidth)
{
    return std::max(0, kCisImageWidth - clientWidth);
}

int VerticalScrollMaximum(int clientHeight)
{
    // The two images stack, so the content is 720 pixels tall.
    return std::max(0, 2 * kCisImageHeight - clientHeight);
}

int ScrollPosition(ScrollStep step, int position, int trackPosition, int maximum)
{
    switch (step) {
    case ScrollStep::LineBack:
        position -= kLineStep;
        break;
    case ScrollStep::LineOn:
        position += kLineStep;
        break;
    case ScrollStep::PageBack:
        position -= kPageStep;
        break;
    case ScrollStep::PageOn:
        position += kPageStep;
        break;
    case ScrollStep::Track:
        position = trackPosition;
        break;
    case ScrollStep::First:
        position = 0;
        break;
    case ScrollStep::Last:
        position = maximum;
        break;
    case ScrollStep::Other:
        break;
    }
    // Every step, Other included, ends clamped to 0 through the maximum, and a negative maximum
    // counts as 0. Example: position 5 with LineBack gives −5, which clamps to 0.
    return std::clamp(position, 0, std::max(0, maximum));
}

}  // namespace ostrevan
