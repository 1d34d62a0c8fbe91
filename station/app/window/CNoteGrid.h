#pragma once

// The results grid of the running-notes and type-in pages: a table whose
// row 0 is the header, written through the note-row rules' grid interface.

#include <QTableWidget>

#include "note_rows.h"

namespace ostrevan {

class CNoteGrid : public QTableWidget, public INoteGrid {
    Q_OBJECT
public:
    // headers: the texts of row 0; widths: the columns' widths in pixels.
    CNoteGrid(const QStringList& headers, const QList<int>& widths, QWidget* parent = nullptr);

    // Note rows 1 .. noteRows after the header; cells start read-only.
    void SetNoteRows(int noteRows);
    // Widens column (when needed) so that a serial number of the note
    // record's 16 characters shows whole in the grid's font.
    void FitSerialColumn(int column);
    // The width that shows every column without scrolling sideways.
    int FullWidth() const;
    // Whether the page itself is writing (its writes are no edits).
    bool Writing() const { return m_Writing > 0; }

    // INoteGrid
    int RowCount() const override { return rowCount(); }
    void SetText(int row, int column, const std::string& text) override;
    void SetTextColour(int row, int column, unsigned rgb) override;
    void SetBackground(int row, int column, unsigned rgb) override;
    void SetEditable(int row, int column, bool editable) override;
    void ScrollToRow(int row) override;

    QString Text(int row, int column) const;

private:
    QTableWidgetItem* Cell(int row, int column);

    int m_Writing = 0;
};

}  // namespace ostrevan
