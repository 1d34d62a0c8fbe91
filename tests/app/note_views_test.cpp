// The arithmetic of the running-notes page's views and grids: layout and
// hit tests, paging, wave ranges and y mapping, the CIS viewer's placement,
// scrolling and histograms, and the rows the grids get.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>

#include "cis_image_file.h"
#include "note_rows.h"
#include "wave_plot.h"

namespace ostrevan {
namespace {

TEST(WaveView, LayoutPlacesPanelsControlsAndRegions)
{
    // A page of 1315 x 605: the view from 195 to 995, down to 600.
    const WaveViewLayout view = LayoutWaveView({195, 0, 995, 600});
    const int pw = 800 / 6;                // 133
    const int ph = (600 - 34) / 4;         // 141
    EXPECT_EQ(view.panels[0], (PlotRect{1, 1, 1 + pw - 2, 1 + ph - 2}));
    EXPECT_EQ(view.panels[7], (PlotRect{1 + pw, 1 + ph, 1 + 2 * pw - 2, 1 + 2 * ph - 2}));
    EXPECT_EQ(view.panels[23].left, 1 + 5 * pw);
    EXPECT_EQ(view.combo, (PlotRect{350, 574, 450, 604}));
    EXPECT_EQ(view.previous, (PlotRect{450, 566, 550, 596}));
    EXPECT_EQ(view.edit, (PlotRect{650, 574, 700, 604}));
    EXPECT_EQ(view.next, (PlotRect{700, 566, 800, 596}));
    EXPECT_EQ(view.panelRegion, (PlotRect{195, 0, 995, 570}));
    EXPECT_EQ(view.thumbnailRegion, (PlotRect{195 + 4 * pw, 3 * ph, 995, 570}));
    EXPECT_EQ(view.thumbnailBox, (PlotRect{4 * pw, 3 * ph - 2, 6 * pw, 4 * ph - 2}));
}

// However short the page (a taller output pane), the thumbnail's box ends
// above the paging controls and keeps to the last two panels' place.
TEST(WaveView, ThumbnailBoxStaysAboveThePagingControls)
{
    for (int bottom : {180, 240, 301, 397, 455, 600, 795}) {
        SCOPED_TRACE(bottom);
        const WaveViewLayout view = LayoutWaveView({195, 0, 1000, bottom});
        EXPECT_LT(view.thumbnailBox.bottom, std::min(view.previous.top, view.next.top));
        EXPECT_LT(view.thumbnailBox.bottom, view.edit.top);
        EXPECT_EQ(view.thumbnailBox.left, view.panels[22].left - 1);
        EXPECT_EQ(view.thumbnailBox.right, view.panels[23].right + 1);
        const PlotPoint size = ThumbnailSize(view.thumbnailBox, 720, 720);
        EXPECT_LE(size.y, view.thumbnailBox.Height());
    }
}

TEST(WaveView, DoubleClicksReachPanelsWithAWaveOrTheThumbnail)
{
    const PlotRect layout{195, 0, 995, 600};  // panels 133 x 142 by the click rule
    struct Case {
        int x, y;
        std::size_t waves;
        WaveClick::Kind kind;
        int panel;
    };
    const Case cases[] = {
        {200, 10, 22, WaveClick::Panel, 0},
        {195 + 133 * 5 + 1, 10, 22, WaveClick::Panel, 5},
        {195 + 133 + 1, 142 * 3 + 5, 22, WaveClick::Panel, 19},
        {195 + 133 * 3 + 1, 142 * 3 + 5, 22, WaveClick::Panel, 21},
        {195 + 133 * 4 + 1, 3 * 141 + 5, 22, WaveClick::Thumbnail, -1},
        {200, 10, 0, WaveClick::Nothing, -1},        // no waves: nothing, not even the thumbnail
        {200, 580, 22, WaveClick::Nothing, -1},      // the paging band
        {100, 10, 22, WaveClick::Nothing, -1},       // left of the view
        {195 + 133 * 3 + 1, 142 + 5, 5, WaveClick::Nothing, -1},  // panel 9 of a list of 5
        {195 + 133 * 4 + 1, 5, 5, WaveClick::Panel, 4},
    };
    for (const Case& c : cases) {
        const WaveClick click = HitWaveView(layout, c.x, c.y, c.waves);
        EXPECT_EQ(click.kind, c.kind) << c.x << "," << c.y;
        EXPECT_EQ(click.panel, c.panel) << c.x << "," << c.y;
    }
}

TEST(WaveView, PagingStaysWithinTheBatch)
{
    EXPECT_EQ(PreviousNote(0), 0);
    EXPECT_EQ(PreviousNote(4), 3);
    EXPECT_EQ(NextNote(9, 10), 9);  // the last note stays (and the frame is still asked)
    EXPECT_EQ(NextNote(3, 10), 4);
    struct Case {
        int typed, count, current;
        std::optional<int> shown;
    };
    const Case cases[] = {
        {0, 10, 0, 1},                // 0 becomes "1"
        {5, 10, 4, std::nullopt},
        {10, 10, 9, std::nullopt},
        {11, 10, 9, 10},              // past the end shows the count
        {3, 0, -1, 0},                // no notes: -1, which the frame ignores
    };
    for (const Case& c : cases) {
        const TypedNote note = NoteFromEdit(c.typed, c.count);
        EXPECT_EQ(note.current, c.current) << c.typed << "/" << c.count;
        EXPECT_EQ(note.shown, c.shown) << c.typed << "/" << c.count;
    }
}

TEST(WaveView, RangesOfFlatAndVaryingWaves)
{
    struct Case {
        std::vector<std::int32_t> samples;
        bool autoRange;
        WaveRange range;
    };
    const Case cases[] = {
        {{0, 0, 0}, true, {100, -100}},
        {{250, 250}, true, {250, -70}},
        {{-30, -30}, true, {70, -30}},
        {{5, -3, 12}, true, {12, -3}},
        {{5, -3, 12}, false, {5000, 0}},
        {{}, true, {5000, 0}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PlotRangeOf(c.samples, c.autoRange), c.range);
}

TEST(WaveView, SamplesMapOntoThePanel)
{
    // Flat zero on auto-range lies at mid height.
    const std::vector<std::int32_t> flat(4, 0);
    const auto mid = WavePolyline(flat, PlotRangeOf(flat, true), false, 100, 200);
    ASSERT_EQ(mid.size(), 4u);
    EXPECT_EQ(mid[0], (PlotPoint{0, 100}));
    EXPECT_EQ(mid[3], (PlotPoint{75, 100}));
    // Voltage axis: 6000 is drawn on the top edge, -5 on the bottom edge.
    const std::vector<std::int32_t> outside{6000, -5, 2500};
    const auto fixed = WavePolyline(outside, {5000, 0}, true, 30, 100);
    EXPECT_EQ(fixed[0], (PlotPoint{0, 0}));
    EXPECT_EQ(fixed[1], (PlotPoint{10, 100}));
    EXPECT_EQ(fixed[2], (PlotPoint{20, 50}));
    // A ramp climbs from the bottom to the top.
    const std::vector<std::int32_t> ramp{0, 1000, 2000, 3000, 4000, 5000};
    const auto climb = WavePolyline(ramp, {5000, 0}, true, 60, 50);
    EXPECT_EQ(climb.front().y, 50);
    EXPECT_EQ(climb.back(), (PlotPoint{50, 0}));
}

TEST(WaveView, ReadoutStaysWholeAndWithinTheSamples)
{
    struct Case {
        int x, y;
        std::size_t count;
        int width, height;
        std::size_t sample;
        PlotPoint box;
    };
    const Case cases[] = {
        {50, 20, 100, 500, 300, 10, {50, 20}},
        {499, 299, 100, 500, 300, 99, {420, 257}},   // right and bottom edges
        {900, 10, 100, 500, 300, 99, {420, 10}},      // past the last sample
        {-4, -4, 100, 500, 300, 0, {0, 0}},
    };
    for (const Case& c : cases) {
        const auto readout = ReadoutAt(c.x, c.y, c.count, c.width, c.height);
        ASSERT_TRUE(readout);
        EXPECT_EQ(readout->sample, c.sample) << c.x;
        EXPECT_EQ(readout->box, c.box) << c.x;
    }
    EXPECT_FALSE(ReadoutAt(10, 10, 0, 500, 300));
}

TEST(WaveView, ThumbnailFillsTheBoxWidthOrAPanelHeight)
{
    // A box 266 wide and 142 high.
    const PlotRect box{532, 424, 798, 566};
    EXPECT_EQ(ThumbnailSize(box, 720, 180), (PlotPoint{266, 66}));
    EXPECT_EQ(ThumbnailSize(box, 720, 720), (PlotPoint{142, 142}));
    EXPECT_EQ(ThumbnailSize(box, 0, 360), (PlotPoint{0, 0}));
}

TEST(CisViewer, FitModePlacesBothImagesAndTheirHistograms)
{
    struct Case {
        int cw, ch;
        PlotRect y, u, yHistogram;
    };
    const Case cases[] = {
        {1400, 400, {100, 0, 1300, 200}, {100, 200, 1300, 400}, {100, 0, 500, 200}},
        {1200, 800, {0, 200, 1200, 400}, {0, 400, 1200, 600}, {0, 200, 400, 400}},
    };
    for (const Case& c : cases) {
        const CisViewPlacement placement = FitCisImages(c.cw, c.ch);
        EXPECT_EQ(placement.y, c.y) << c.cw;
        EXPECT_EQ(placement.u, c.u) << c.cw;
        EXPECT_EQ(placement.yHistogram, c.yHistogram) << c.cw;
    }
    const CisViewPlacement full = FullSizeCisImages(100, 20);
    EXPECT_EQ(full.u, (PlotRect{-100, 340, 2060, 700}));
    EXPECT_EQ(full.uHistogram, (PlotRect{-100, 340, 620, 700}));
}

TEST(CisViewer, ScrollingStaysInTheRange)
{
    EXPECT_EQ(HorizontalScrollMaximum(1000), 1160);
    EXPECT_EQ(HorizontalScrollMaximum(2500), 0);
    EXPECT_EQ(VerticalScrollMaximum(500), 220);
    struct Case {
        ScrollStep step;
        int position, track, result;
    };
    const Case cases[] = {
        {ScrollStep::PageOn, 1100, 0, 1160},
        {ScrollStep::PageBack, 50, 0, 0},
        {ScrollStep::LineOn, 100, 0, 110},
        {ScrollStep::LineBack, 100, 0, 90},
        {ScrollStep::Track, 100, 700, 700},
        {ScrollStep::Track, 100, 5000, 1160},
        {ScrollStep::First, 300, 0, 0},
        {ScrollStep::Last, 300, 0, 1160},
        {ScrollStep::Other, 300, 0, 300},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ScrollPosition(c.step, c.position, c.track, 1160), c.result) << c.position;
}

TEST(CisViewer, HistogramCurves)
{
    // One grey level: its bin runs off the top, every other bin lies on the axis.
    const std::vector<std::uint8_t> grey(1000, 77);
    const auto flat = HistogramCurve(GreyHistogram(grey));
    EXPECT_EQ(flat[77].y, 256 - 12800);
    for (int i : {0, 76, 78, 255})
        EXPECT_EQ(flat[static_cast<std::size_t>(i)].y, 256) << i;
    // 2 % of the pixels reach the top edge; 255 is not counted at all.
    std::vector<std::uint8_t> mixed(100, 10);
    mixed[0] = 20;
    mixed[1] = 20;
    mixed.resize(150, 255);
    const auto histogram = GreyHistogram(mixed);
    EXPECT_FLOAT_EQ(histogram[20], 0.02f);
    EXPECT_FLOAT_EQ(histogram[255], 0.0f);
    EXPECT_EQ(HistogramCurve(histogram)[20], (PlotPoint{20, 0}));
    // Only white: nothing counted, a curve on the axis.
    EXPECT_EQ(HistogramCurve(GreyHistogram(std::vector<std::uint8_t>(10, 255)))[255].y, 256);
}

// A grid that keeps what was written.
class FakeGrid : public INoteGrid {
public:
    explicit FakeGrid(int rows) : m_Rows(rows) {}
    int RowCount() const override { return m_Rows; }
    void SetText(int row, int column, const std::string& text) override { Check(row); texts[{row, column}] = text; }
    void SetTextColour(int row, int column, unsigned rgb) override { Check(row); colours[{row, column}] = rgb; }
    void SetBackground(int row, int column, unsigned rgb) override { Check(row); backgrounds[{row, column}] = rgb; }
    void SetEditable(int row, int column, bool editable) override
    {
        Check(row);
        if (editable)
            editableCells.insert({row, column});
        else
            editableCells.erase({row, column});
    }
    void ScrollToRow(int row) override { Check(row); scrolled = row; }

    std::string Text(int row, int column) { return texts[{row, column}]; }
    unsigned Colour(int row, int column) { return colours[{row, column}]; }
    unsigned Background(int row, int column) { return backgrounds[{row, column}]; }

    std::map<std::pair<int, int>, std::string> texts;
    std::map<std::pair<int, int>, unsigned> colours;
    std::map<std::pair<int, int>, unsigned> backgrounds;
    std::set<std::pair<int, int>> editableCells;
    int scrolled = -1;

private:
    void Check(int row) const { EXPECT_TRUE(row >= 1 && row < m_Rows) << "row " << row; }
    int m_Rows;
};

NOTE_RESULT Note(std::uint32_t index, std::uint32_t first = 0, const char* serial = "AB12345678",
                 std::uint32_t error = 0)
{
    NOTE_RESULT note;
    std::strncpy(note.serial.data(), serial, note.serial.size());
    note.denomination = 100;
    note.direction = 2;
    note.edition = 5;
    note.firstIndex = first;
    note.index = index;
    note.errorType = error;
    return note;
}

TEST(NoteRows, RowsAreNumberedAndTheLastNoteIsWritten)
{
    FakeGrid grid(201);
    NoteRows rows;
    std::vector<NOTE_RESULT> notes{Note(4)};  // the fifth note of a batch from 0
    ASSERT_TRUE(FillResultRows(grid, rows, notes, 4));
    for (int row = 1; row <= 5; ++row)
        EXPECT_EQ(grid.Text(row, 0), std::to_string(row));
    EXPECT_EQ(grid.Text(5, 1), "100");
    EXPECT_EQ(grid.Text(5, 2), "05");
    EXPECT_EQ(grid.Text(5, 3), "000");
    EXPECT_EQ(grid.Text(5, 4), "2");
    EXPECT_EQ(grid.Text(5, 5), "AB12345678");
    EXPECT_EQ(grid.Colour(5, 0), kRowBlack);

    notes.push_back(Note(5, 0, "ERROR", 7));
    FillResultRows(grid, rows, notes, 5);
    EXPECT_EQ(grid.Text(6, 3), "007");
    EXPECT_EQ(grid.Colour(6, 5), kRowRed);
    notes.push_back(Note(6));
    FillResultRows(grid, rows, notes, 6);
    EXPECT_EQ(grid.Colour(7, 0), kRowBlack);
    EXPECT_EQ(rows.highestRow, 7);
    EXPECT_EQ(grid.texts.count({8, 0}), 0u);
}

// The first note of a batch carries the batch's first index and is on row
// 1; MaxRMB notes fill the grid's MaxRMB rows, and a double click on row r
// shows note r - 1.
TEST(NoteRows, EveryNoteOfABatchHasItsRow)
{
    constexpr int kMaxNotes = 10;
    for (std::uint32_t first : {0u, 1u, 37u}) {
        SCOPED_TRACE(first);
        FakeGrid grid(kMaxNotes + 1);
        NoteRows rows;
        std::vector<NOTE_RESULT> notes;
        for (std::uint32_t k = 0; k < kMaxNotes; ++k) {
            notes.push_back(Note(first + k, first, "AB12345678", k));
            ASSERT_TRUE(FillResultRows(grid, rows, notes, first + k));
            EXPECT_EQ(rows.highestRow, static_cast<int>(k) + 1);
            EXPECT_EQ(HighestShownRow(rows, grid.RowCount()), static_cast<int>(k) + 1);
        }
        for (int row = 1; row <= kMaxNotes; ++row) {
            EXPECT_EQ(grid.Text(row, 0), std::to_string(row));
            EXPECT_EQ(grid.Text(row, 3), "00" + std::to_string(row - 1));  // note k has error type k
        }
        EXPECT_EQ(NoteOfClickedRow(1, rows.highestRow), 0);
        EXPECT_EQ(NoteOfClickedRow(kMaxNotes, rows.highestRow), kMaxNotes - 1);

        // One more than MaxRMB has no row.
        notes.push_back(Note(first + kMaxNotes, first));
        ASSERT_TRUE(FillResultRows(grid, rows, notes, first + kMaxNotes));
        EXPECT_EQ(HighestShownRow(rows, grid.RowCount()), -1);

        // The page's reset empties every row shown.
        ClearNoteRows(grid, rows.highestRow, 0, 5, false);
        for (int row = 1; row <= kMaxNotes; ++row)
            EXPECT_EQ(grid.Text(row, 5), "") << row;
    }
}

// A refresh from the store writes every note's row: notes that came while
// the page was not showing (no row written for them) are filled in, each
// in its own colour, and nothing goes past the grid's last row.
TEST(NoteRows, RefreshFromTheStoreWritesEveryNotesRow)
{
    FakeGrid grid(4);
    NoteRows rows;
    const std::vector<NOTE_RESULT> notes{Note(1, 1, "AB00000001"), Note(2, 1, "AB00000002", 7),
                                         Note(3, 1, "AB00000003"), Note(4, 1, "AB00000004")};
    ASSERT_TRUE(FillAllResultRows(grid, rows, notes, 4));
    for (int row = 1; row <= 3; ++row) {
        EXPECT_EQ(grid.Text(row, 0), std::to_string(row));
        EXPECT_EQ(grid.Text(row, 5), "AB0000000" + std::to_string(row));
    }
    EXPECT_EQ(grid.Colour(1, 5), kRowBlack);
    EXPECT_EQ(grid.Colour(2, 5), kRowRed);
    EXPECT_EQ(grid.Text(2, 3), "007");
    EXPECT_EQ(rows.highestRow, 4);
    EXPECT_FALSE(FillAllResultRows(grid, rows, {}, 0));
}

TEST(NoteRows, WritesStayBetweenTheHeaderAndTheLastRow)
{
    // A note before the batch's first, notes past MaxRMB: the fake grid
    // fails on any row outside 1 .. 10.
    struct Case {
        std::uint32_t index, first;
        int rowWritten;
    };
    const Case cases[] = {{0, 0, 1}, {3, 8, -1}, {10, 0, -1}, {9, 0, 10}, {9, 4, 6}, {0x80000005u, 0, -1}};
    for (const Case& c : cases) {
        FakeGrid grid(11);
        NoteRows rows;
        EXPECT_TRUE(FillResultRows(grid, rows, {Note(c.index, c.first)}, c.index));
        EXPECT_EQ(grid.texts.count({c.rowWritten, 1}), c.rowWritten > 0 ? 1u : 0u) << c.index;
    }
    FakeGrid grid(11);
    NoteRows rows;
    EXPECT_FALSE(FillResultRows(grid, rows, {}, 0));
    ClearNoteRows(grid, 500, 0, 5, true);
    EXPECT_EQ(grid.texts.size(), 60u);
}

TEST(NoteRows, TypeInEntryMarksUnreadNotesForTyping)
{
    FakeGrid grid(201);
    NoteRows rows;
    std::vector<NOTE_RESULT> notes{Note(1, 1), Note(2, 1, "ERROR")};
    FillTypeInEntryRows(grid, rows, notes, 2);
    EXPECT_EQ(grid.Text(1, 0), "1");
    EXPECT_EQ(grid.Background(2, 0), kRowRed);
    EXPECT_EQ(grid.Background(2, 5), kRowRed);
    EXPECT_TRUE(grid.editableCells.contains({2, 5}));
    EXPECT_EQ(grid.backgrounds.count({1, 0}), 0u);
    EXPECT_EQ(grid.scrolled, 2);
}

TEST(NoteRows, TypeInResultsShowTheMatchedEntry)
{
    FakeGrid grid(201);
    int resultRows = 0;
    std::vector<TYPE_IN_RESULT> results(1);
    std::strcpy(results[0].serial.data(), "AB12345678");
    results[0].index = 3;
    FillTypeInResultRow(grid, resultRows, results);
    EXPECT_EQ(grid.Text(1, 6), "4");
    EXPECT_EQ(grid.Text(1, 7), "AB12345678");
    results.push_back(results[0]);
    results[1].index = -1;
    FillTypeInResultRow(grid, resultRows, results);
    EXPECT_EQ(grid.Text(2, 6), "");
    EXPECT_EQ(grid.Background(2, 6), kRowRed);
    EXPECT_EQ(grid.Background(2, 7), kRowRed);
    EXPECT_EQ(resultRows, 2);
}

TEST(NoteRows, DoubleClickedRowsAskForTheirNote)
{
    EXPECT_EQ(NoteOfClickedRow(0, 3), 0);  // the header asks for the first note
    EXPECT_EQ(NoteOfClickedRow(3, 3), 2);
    EXPECT_EQ(NoteOfClickedRow(4, 3), -1);
    EXPECT_EQ(NoteOfClickedRow(1, 0), -1);
}

}  // namespace
}  // namespace ostrevan
