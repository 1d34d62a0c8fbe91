/*
 * Pure arithmetic behind the waveform view: panel and control rectangles, double-click hit
 * testing, note paging, and mapping samples onto panel pixels. HitWaveView recomputes the layout
 * through LayoutWaveView, and no state is kept between calls.
 */
#include "wave_plot.h"

#include <algorithm>

namespace ostrevan {

namespace {

constexpr int kControlHeight = 30;
constexpr int kControlWidth = 100;
constexpr int kEditWidth = 50;
constexpr int kPagingBand = 30;  // under the panels: the paging controls

PlotRect At(int x, int y, int width, int height)
{
    return {x, y, x + width, y + height};
}

}  // namespace

WaveViewLayout LayoutWaveView(const PlotRect& layout)
{
    WaveViewLayout view;
    const int w = layout.Width();
    const int pw = w / kWavePanelColumns;
    // Four panel rows share the height less 34 pixels for the controls; a 600 x 434 layout gives
    // 100 x 100 cells, and panel 7 becomes {101, 101, 199, 199} after the one-pixel inset.
    const int ph = (layout.Height() - 34) / 4;
    view.combo = At(w - 450, layout.bottom - 26, kControlWidth, kControlHeight);
    view.previous = At(w - 350, layout.bottom - 34, kControlWidth, kControlHeight);
    view.edit = At(w - 150, layout.bottom - 26, kEditWidth, kControlHeight);
    view.next = At(w - 100, layout.bottom - 34, kControlWidth, kControlHeight);
    for (int i = 0; i < kWavePanelCount; ++i) {
        const int row = i / kWavePanelColumns;
        const int column = i % kWavePanelColumns;
        view.panels[static_cast<std::size_t>(i)] = At(1 + column * pw, 1 + row * ph, pw - 2, ph - 2);
    }
    view.thumbnailBox = At(4 * pw, 3 * ph - 2, 2 * pw, ph);
    view.panelRegion = {layout.left, layout.top, layout.right, layout.bottom - kPagingBand};
    view.thumbnailRegion = {layout.left + 4 * pw, layout.top + 3 * ph, layout.right, layout.bottom - kPagingBand};
    return view;
}

WaveClick HitWaveView(const PlotRect& layout, int x, int y, std::size_t waveCount)
{
    const WaveViewLayout view = LayoutWaveView(layout);
    if (waveCount == 0 || !view.panelRegion.Contains(x, y))
        return {};
    // Tested before the panel index, so a click on the thumbnail never reaches a panel; with no
    // waves even the thumbnail is ignored.
    if (view.thumbnailRegion.Contains(x, y))
        return {WaveClick::Thumbnail, -1};
    const int pw = layout.Width() / kWavePanelColumns;
    const int ph = (layout.Height() - kPagingBand) / 4;
    if (pw <= 0 || ph <= 0)
        return {};
    // With layout {0, 0, 600, 430}: pw 100, ph 100, and a click at (250, 150) hits panel 2 + 6 × 1
    // = 8.
    const int panel = (x - layout.left) / pw + kWavePanelColumns * (y / ph);
    // A list shorter than 22 waves has no entry for the later panels.
    if (panel < 0 || panel >= kWaveShownPanels || static_cast<std::size_t>(panel) >= waveCount)
        return {};
    return {WaveClick::Panel, panel};
}

int PreviousNote(int current)
{
    return std::max(current - 1, 0);
}

int NextNote(int current, int count)
{
    return std::min(current + 1, count - 1);
}

TypedNote NoteFromEdit(int typed, int count)
{
    // Typed 0 with count 10 gives note 0 and shows 1; typed 15 gives note 9 and shows 10; typed 5
    // gives note 4 and leaves the edit alone.
    TypedNote note{typed - 1, std::nullopt};
    if (note.current < 0) {
        note.current = 0;
        note.shown = 1;
    }
    if (note.current >= count) {
        note.current = count - 1;
        note.shown = count;
    }
    return note;
}

WaveRange PlotRangeOf(std::span<const std::int32_t> samples, bool autoRange)
{
    if (!autoRange || samples.empty())
        return {kFixedWaveMaximum, kFixedWaveMinimum};
    const auto [low, high] = std::minmax_element(samples.begin(), samples.end());
    WaveRange range{*high, *low};
    // WavePolyline draws nothing for an equal range, so a flat wave gets room: all-200 samples
    // give {200, -70}, all -5 give {70, -5}, all zero {100, -100}.
    if (range.maximum == range.minimum) {
        if (range.maximum > 0)
            range.minimum = -70;
        else if (range.maximum < 0)
            range.maximum = 70;
        else
            range = {100, -100};
    }
    return range;
}

std::vector<PlotPoint> WavePolyline(std::span<const std::int32_t> samples, const WaveRange& range, bool clampToRange,
                                    int width, int height)
{
    std::vector<PlotPoint> points;
    if (samples.empty() || range.maximum == range.minimum)
        return points;
    const float xScale = static_cast<float>(width) / static_cast<float>(samples.size());
    // Maximum maps to y 0 and minimum to y height: with range {100, 0} and height 50, sample 40
    // lands at y 30.
    const float yScale = static_cast<float>(height) / static_cast<float>(range.maximum - range.minimum);
    points.reserve(samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i) {
        std::int64_t s = samples[i];
        if (clampToRange)
            s = std::clamp<std::int64_t>(s, range.minimum, range.maximum);
        points.push_back({static_cast<int>(static_cast<float>(i) * xScale),
                          static_cast<int>(static_cast<float>(range.maximum - s) * yScale)});
    }
    return points;
}

std::optional<WaveReadout> ReadoutAt(int mouseX, int mouseY, std::size_t count, int width, int height)
{
    if (count == 0 || width <= 0)
        return std::nullopt;
    const float xScale = static_cast<float>(width) / static_cast<float>(count);
    // With 200 samples over 400 pixels each sample is 2 pixels wide, so mouse x 101 reads sample
    // 50; a negative x reads sample 0.
    const auto n = static_cast<std::int64_t>(static_cast<float>(std::max(mouseX, 0)) / xScale);
    WaveReadout readout;
    // A cursor beyond the last sample reads the last one.
    readout.sample = static_cast<std::size_t>(std::min<std::int64_t>(n, static_cast<std::int64_t>(count) - 1));
    // The box is moved left or up to stay inside the panel, but never past 0: x 380 on a 400-wide
    // panel places it at 320.
    readout.box = {std::max(0, std::min(mouseX, width - kReadoutWidth)),
                   std::max(0, std::min(mouseY, height - kReadoutHeight))};
    return readout;
}

PlotPoint ThumbnailSize(const PlotRect& box, int imageWidth, int imageHeight)
{
    if (imageWidth <= 0 || imageHeight <= 0)
        return {};
    const int bw = box.Width();
    const int bh = box.Height();
    // A 200 x 100 box and a 400 x 100 image give {200, 50}; a 100 x 100 image would be 200 tall,
    // so it becomes {100, 100}.
    const int dh = imageHeight * bw / imageWidth;
    if (dh > bh)
        return {bh * imageWidth / imageHeight, bh};
    return {bw, dh};
}

}  // namespace ostrevan
