#pragma once

// What the running-notes and type-in pages write into their results grids,
// over a narrow grid interface so that the rules are tested without a
// window. Row 0 of a grid is its header; note rows are 1 .. RowCount() - 1
// (MaxRMB): note k of a batch (note index - the batch's first index = k,
// the first note carrying the first index) is on row k + 1.

#include <cstdint>
#include <string>
#include <vector>

#include "machine_data.h"

namespace ostrevan {

inline constexpr unsigned kRowBlack = 0x000000;
inline constexpr unsigned kRowRed = 0xFF0000;  // 0xRRGGBB
inline constexpr unsigned kRowWhite = 0xFFFFFF;

class INoteGrid {
public:
    virtual ~INoteGrid() = default;
    virtual int RowCount() const = 0;
    virtual void SetText(int row, int column, const std::string& text) = 0;
    virtual void SetTextColour(int row, int column, unsigned rgb) = 0;
    virtual void SetBackground(int row, int column, unsigned rgb) = 0;
    virtual void SetEditable(int row, int column, bool editable) = 0;
    virtual void ScrollToRow(int row) = 0;
};

// The rows a page has filled: the highest row shown (0: none) and the
// batch's first note index.
struct NoteRows {
    int highestRow = 0;
    int first = 0;
};

// The grid row of a note, or -1 when it has none: notes before the batch's
// first and beyond the grid's rows are never written.
int NoteRowOf(std::int64_t noteIndex, std::int64_t first, int rowCount);

// The running-notes page's result rows (update type 5): numbers the
// rows 1, 2, ... up to the last note's and writes the last note's row, red
// when it has an error. False when there are no notes.
bool FillResultRows(INoteGrid& grid, NoteRows& rows, const std::vector<NOTE_RESULT>& notes,
                    std::uint32_t lastNoteIndex);
// Update type 0, the page refreshed from the store: the same, but every
// stored note's row is written, so that notes that came while the page was
// not showing are on it too.
bool FillAllResultRows(INoteGrid& grid, NoteRows& rows, const std::vector<NOTE_RESULT>& notes,
                       std::uint32_t lastNoteIndex);
// The same for the type-in page with entry on: no text colour, but a note
// read as "ERROR" gets a red row whose serial cell the operator can edit.
bool FillTypeInEntryRows(INoteGrid& grid, NoteRows& rows, const std::vector<NOTE_RESULT>& notes,
                         std::uint32_t lastNoteIndex);
// The type-in page with entry off: the last comparison result goes into
// row count (columns 6 and 7); resultRows becomes count.
bool FillTypeInResultRow(INoteGrid& grid, int& resultRows, const std::vector<TYPE_IN_RESULT>& results);

// Empties columns [fromColumn, toColumn] of rows 1 .. lastRow (within the
// grid), and whitens them when whiten is set.
void ClearNoteRows(INoteGrid& grid, int lastRow, int fromColumn, int toColumn, bool whiten);

// The highest row shown when it is a row of the grid, else -1.
int HighestShownRow(const NoteRows& rows, int rowCount);

// The note a double click on a grid row shows (row r shows note r - 1; row
// 0, the header, asks for the first), or -1 when no such note is shown.
int NoteOfClickedRow(int row, int highestRow);

// The serial text of a record as the page shows it (the machine's 8-bit
// text, converted).
std::string NoteSerialText(const std::array<char, 16>& serial);

}  // namespace ostrevan
