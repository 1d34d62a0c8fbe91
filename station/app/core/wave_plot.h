#pragma once

// The arithmetic of the waveform view: where its panels and controls sit,
// which panel a double click hits, how the note number pages, and how a
// wave's samples map onto a panel. Plain functions, tested with case tables.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace ostrevan {

inline constexpr int kWavePanelCount = 24;
inline constexpr int kWavePanelColumns = 6;
inline constexpr int kWaveShownPanels = 22;  // the last two hold the thumbnail
inline constexpr int kFixedWaveMaximum = 5000;
inline constexpr int kFixedWaveMinimum = 0;

struct PlotRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    bool Contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
    bool operator==(const PlotRect&) const = default;
};

// The view's children for the layout rectangle the page gives (page
// coordinates): controls and panels relative to the view, the two regions
// in page coordinates.
struct WaveViewLayout {
    std::array<PlotRect, kWavePanelCount> panels{};
    PlotRect combo, previous, edit, next;
    // Where the thumbnail is drawn: the place of the last two panels, one
    // panel row high, above the paging controls.
    PlotRect thumbnailBox;
    PlotRect panelRegion;
    PlotRect thumbnailRegion;
};
WaveViewLayout LayoutWaveView(const PlotRect& layout);

// What a double click at (x, y) in page coordinates reaches: the thumbnail,
// a panel that shows a wave (index below waveCount), or nothing.
struct WaveClick {
    enum Kind { Nothing, Thumbnail, Panel } kind = Nothing;
    int panel = -1;
};
WaveClick HitWaveView(const PlotRect& layout, int x, int y, std::size_t waveCount);

// Paging: the note before and after current, clamped to 0 .. count - 1.
int PreviousNote(int current);
int NextNote(int current, int count);
// A note number typed into the edit (1-based): the 0-based note and, when
// it had to be brought into range, the number the edit then shows.
struct TypedNote {
    int current = 0;
    std::optional<int> shown;
};
TypedNote NoteFromEdit(int typed, int count);

// A panel's vertical range: the fixed range, or the samples' own (a flat
// wave gets room below or above it).
struct WaveRange {
    int maximum = 0;
    int minimum = 0;
    bool operator==(const WaveRange&) const = default;
};
WaveRange PlotRangeOf(std::span<const std::int32_t> samples, bool autoRange);

struct PlotPoint {
    int x = 0;
    int y = 0;
    bool operator==(const PlotPoint&) const = default;
};
// The polyline of the samples on a width x height panel; samples outside a
// fixed range are drawn on its edge.
std::vector<PlotPoint> WavePolyline(std::span<const std::int32_t> samples, const WaveRange& range, bool clampToRange,
                                    int width, int height);

// The pop-up's cursor readout: the sample under mouse x (within the
// samples) and where the 80 x 43 box sits so that it stays whole.
struct WaveReadout {
    std::size_t sample = 0;
    PlotPoint box;
};
inline constexpr int kReadoutWidth = 80;
inline constexpr int kReadoutHeight = 43;
std::optional<WaveReadout> ReadoutAt(int mouseX, int mouseY, std::size_t count, int width, int height);

// The thumbnail's drawing size in its box: the image's width fills the box
// unless that makes it taller than the box.
PlotPoint ThumbnailSize(const PlotRect& box, int imageWidth, int imageHeight);

}  // namespace ostrevan
