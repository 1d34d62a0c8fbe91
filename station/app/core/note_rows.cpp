/*
 * Fills the results grids, through INoteGrid, from the store's note and type-in lists. NumberRows
 * is shared by the three note-list fillers: it fixes the batch's first index from the first stored
 * note, raises highestRow (it never lowers it) and numbers column 0. The fillers then write
 * columns 1-5 for the last note or for every note. FillTypeInResultRow uses columns 6-7 from the
 * comparison results instead.
 */
#include "note_rows.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "code_page.h"

namespace ostrevan {

namespace {

constexpr int kNoteColumns = 6;

// The formats are "%lld" variants, so every value is widened to long long here.
std::string Format(const char* format, long long value)
{
    char text[32];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// Numbers the rows up to the last note's and returns the last note's row.
int NumberRows(INoteGrid& grid, NoteRows& rows, const std::vector<NOTE_RESULT>& notes, std::uint32_t lastNoteIndex)
{
    const auto first = static_cast<std::int32_t>(notes.front().firstIndex);
    // A firstIndex that reads as a negative int32 is treated as 0.
    rows.first = std::max(first, 0);
    const std::int64_t lastRow = std::int64_t{lastNoteIndex} - rows.first + 1;
    // The current highestRow is the lower bound, so numbering only grows within a batch. For
    // example, first 100 and lastNoteIndex 104 give lastRow 5, but a highestRow of 7 stays 7.
    rows.highestRow = static_cast<int>(std::clamp<std::int64_t>(lastRow, rows.highestRow, 0x7FFFFFFF));
    for (int row = 1; row <= rows.highestRow && row < grid.RowCount(); ++row)
        grid.SetText(row, 0, Format("%lld", row));
    // This may be -1 when the last note lies outside the grid; callers then write no cells.
    return NoteRowOf(notes.back().index, rows.first, grid.RowCount());
}

void WriteNoteCells(INoteGrid& grid, int row, const NOTE_RESULT& note)
{
    grid.SetText(row, 1, Format("%lld", note.denomination));
    grid.SetText(row, 2, Format("%02lld", note.edition));
    grid.SetText(row, 3, Format("%03lld", note.errorType));
    grid.SetText(row, 4, Format("%lld", note.direction));
    grid.SetText(row, 5, NoteSerialText(note.serial));
}

// A running-notes row: red when the note has an error, else black.
void WriteResultRow(INoteGrid& grid, int row, const NOTE_RESULT& note)
{
    // Colour is set on all six columns before their text is written.
    for (int column = 0; column < kNoteColumns; ++column)
        grid.SetTextColour(row, column, note.errorType != 0 ? kRowRed : kRowBlack);
    WriteNoteCells(grid, row, note);
}

}  // namespace

int NoteRowOf(std::int64_t noteIndex, std::int64_t first, int rowCount)
{
    const std::int64_t row = noteIndex - first + 1;
    // Row 0 is the header: with first 100, note 99 maps to 0 and gets -1.
    return row >= 1 && row < rowCount ? static_cast<int>(row) : -1;
}

int HighestShownRow(const NoteRows& rows, int rowCount)
{
    return rows.highestRow >= 1 && rows.highestRow < rowCount ? rows.highestRow : -1;
}

std::string NoteSerialText(const std::array<char, 16>& serial)
{
    return AnsiToWide(std::string_view(serial.data(), serial.size()));
}

bool FillResultRows(INoteGrid& grid, NoteRows& rows, const std::vector<NOTE_RESULT>& notes,
                    std::uint32_t lastNoteIndex)
{
    if (notes.empty())
        return false;
    const int row = NumberRows(grid, rows, notes, lastNoteIndex);
    if (row >= 0)
        WriteResultRow(grid, row, notes.back());
    return true;
}

bool FillAllResultRows(INoteGrid& grid, NoteRows& rows, const std::vector<NOTE_RESULT>& notes,
                       std::uint32_t lastNoteIndex)
{
    if (notes.empty())
        return false;
    NumberRows(grid, rows, notes, lastNoteIndex);
    for (const NOTE_RESULT& note : notes) {
        const int row = NoteRowOf(note.index, rows.first, grid.RowCount());
        if (row >= 0)
            WriteResultRow(grid, row, note);
    }
    return true;
}

bool FillTypeInEntryRows(INoteGrid& grid, NoteRows& rows, const std::vector<NOTE_RESULT>& notes,
                         std::uint32_t lastNoteIndex)
{
    if (notes.empty())
        return false;
    const int row = NumberRows(grid, rows, notes, lastNoteIndex);
    if (row >= 0) {
        const NOTE_RESULT& note = notes.back();
        WriteNoteCells(grid, row, note);
        // Only the first five characters are compared, so any serial beginning "ERROR" counts.
        if (std::strncmp(note.serial.data(), "ERROR", 5) == 0) {
            for (int column = 0; column < kNoteColumns; ++column)
                grid.SetBackground(row, column, kRowRed);
            grid.SetEditable(row, 5, true);
        }
    }
    const int shown = HighestShownRow(rows, grid.RowCount());
    if (shown >= 0)
        grid.ScrollToRow(shown);
    return true;
}

bool FillTypeInResultRow(INoteGrid& grid, int& resultRows, const std::vector<TYPE_IN_RESULT>& results)
{
    if (results.empty())
        return false;
    // The nth result goes on row n, and the clamp keeps the int cast in range. Once the count
    // reaches RowCount the result is counted but not written.
    const int count = static_cast<int>(std::min<std::size_t>(results.size(), 0x7FFFFFFF));
    if (count >= grid.RowCount())
        return true;
    const TYPE_IN_RESULT& result = results.back();
    if (result.index < 0) {
        // With no match the number cell is left blank and both result cells turn red.
        grid.SetText(count, 6, "");
        grid.SetBackground(count, 6, kRowRed);
        grid.SetBackground(count, 7, kRowRed);
    } else {
        // The list index is shown 1-based, widened before the +1.
        grid.SetText(count, 6, Format("%lld", std::int64_t{result.index} + 1));
    }
    grid.SetText(count, 7, NoteSerialText(result.serial));
    resultRows = count;
    grid.ScrollToRow(count);
    return true;
}

void ClearNoteRows(INoteGrid& grid, int lastRow, int fromColumn, int toColumn, bool whiten)
{
    // Clamped to the grid's last row; a lastRow of 0 or less clears nothing, and row 0 is never
    // cleared.
    const int last = std::min(lastRow, grid.RowCount() - 1);
    for (int row = 1; row <= last; ++row) {
        for (int column = fromColumn; column <= toColumn; ++column) {
            grid.SetText(row, column, "");
            if (whiten)
                grid.SetBackground(row, column, kRowWhite);
        }
    }
}

int NoteOfClickedRow(int row, int highestRow)
{
    // Rows 0 and 1 both give note 0. With highestRow 3, row 3 gives note 2 and row 4 gives -1.
    const int k = std::max(row - 1, 0);
    return k < highestRow ? k : -1;
}

}  // namespace ostrevan
