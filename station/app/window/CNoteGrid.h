#pragma once

// The results grid of the running-notes and type-in pages: a table whose
// row 0 is the header, written through the note-row rules' grid interface.
// The header stays in sight above the rows as they scroll.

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

    // INoteGrid
    int RowCount() const override { return rowCount(); }
    void SetText(int row, int column, const std::string& text) override;
    void SetTextColour(int row, int column, unsigned rgb) override;
    void SetBackground(int row, int column, unsigned rgb) override;
    void SetEditable(int row, int column, bool editable) override;
    void ScrollToRow(int row) override;

    QString Text(int row, int column) const;

signals:
    // The end of an in-place edit of a cell, whether its text changed or not.
    void EditEnded(int row, int column);

protected:
    using QTableWidget::edit;
    bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override;

private:
    QTableWidgetItem* Cell(int row, int column);
    void FitColumn(int column);

    QPersistentModelIndex m_Edited;  // the cell whose editor is open
    QList<int> m_Widths;              // as built
    QList<int> m_SerialColumns;       // widened for a serial number
};

}  // namespace ostrevan
