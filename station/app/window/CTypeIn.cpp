/*
 * Drives the type-in page's grid and its 录入 toggle. Clicking the toggle tells the frame to start
 * or stop typed entry. Finishing an edit in the serial column hands the typed text to the frame.
 * UpdatePage fills either the entry rows or the result rows, depending on the toggle, and the
 * batch-end update turns the toggle off. LoadSettings resizes the grid and leaves only the serial
 * column editable.
 */
#include "CTypeIn.h"

#include <QPushButton>

#include "CNoteGrid.h"
#include "frame_core.h"
#include "config_files.h"

namespace ostrevan {

namespace {

// Column 5 is the editable 冠字号 of the entry half. Column 7 is the 冠字号 of the result half, and
// columns 6 and 7 are the result columns that ResetPage clears.
constexpr int kSerialColumn = 5;
constexpr int kTypedSerialColumn = 7;
constexpr int kTypeInRows = 200;
constexpr int kGridTop = 50;
constexpr int kMinimumGridHeight = 150;

}  // namespace

CTypeIn::CTypeIn(QWidget* parent)
    : CBasicDlg(parent),
      m_Grid(new CNoteGrid({"序号", "面额", "版本", "错误类型", "方向", "冠字号", "序号", "冠字号"},
                           {40, 40, 40, 65, 40, 100, 40, 100}, this)),
      m_Entry(new QPushButton("录入", this))
{
    setObjectName("CTypeIn");
    m_Entry->setCheckable(true);
    m_Entry->setGeometry(10, 10, 80, 30);
    m_Grid->SetNoteRows(kTypeInRows);
    m_Grid->FitSerialColumn(kSerialColumn);
    m_Grid->FitSerialColumn(kTypedSerialColumn);
    m_Grid->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed
                            | QAbstractItemView::AnyKeyPressed);
    // The page keeps the box's state itself and tells the frame.
    connect(m_Entry, &QPushButton::clicked, this, [this] { EntryClicked(); });
    connect(m_Grid, &CNoteGrid::EditEnded, this, [this](int row, int column) { CellEdited(row, column); });
}

void CTypeIn::EntryClicked()
{
    if (m_Frame != nullptr)
        m_Frame->TypeInEntry(m_Entry->isChecked());
}

// The end of an in-place edit, changed or not: the row turns white again
// and the frame keeps the serial for typed entry row - 1.
void CTypeIn::CellEdited(int row, int column)
{
    // Row 0 is never taken, so grid row n stands for typed entry n - 1; an edit on row 3 is sent
    // as entry 2.
    if (row < 1 || column != kSerialColumn)
        return;
    const QString text = m_Grid->Text(row, column);
    // Only columns 0 through 5, the entry half, are turned white again.
    for (int c = 0; c <= kSerialColumn; ++c)
        m_Grid->SetBackground(row, c, kRowWhite);
    if (m_Frame != nullptr)
        m_Frame->TypeInSerial(static_cast<std::size_t>(row - 1), text.toStdString());
}

void CTypeIn::UpdatePage(int type, CMachineData& store)
{
    if (type == update::kTypeInBatchEnd) {
        // setChecked does not emit clicked, so turning the box off here does not call TypeInEntry
        // on the frame.
        m_Entry->setChecked(false);
        return;
    }
    if (type != update::kTypeInRows)
        return;
    // Entry rows come from the store's notes up to its last note index. Result rows come from the
    // typed-in results.
    if (m_Entry->isChecked())
        FillTypeInEntryRows(*m_Grid, m_Rows, store.Notes(), store.LastNoteIndex());
    else
        FillTypeInResultRow(*m_Grid, m_ResultRows, store.TypeInResults());
}

void CTypeIn::LoadSettings(const CONFIG_PATHS& paths)
{
    const int rows = ReadMaxNotes(paths.configFile);
    m_Grid->SetNoteRows(rows);
    // Row 0 is left as it is; every other cell becomes editable only in the serial column.
    for (int row = 1; row < m_Grid->rowCount(); ++row)
        for (int column = 0; column < m_Grid->columnCount(); ++column)
            m_Grid->SetEditable(row, column, column == kSerialColumn);
}

void CTypeIn::ResetPage()
{
    // Entry rows are cleared only while entry is on, but result columns 6 and 7 are always
    // cleared. Both counters return to 0 so the next fill starts at the first row.
    if (m_Entry->isChecked()) {
        ClearNoteRows(*m_Grid, m_Rows.highestRow, 0, kSerialColumn, true);
        m_Rows.highestRow = 0;
    }
    ClearNoteRows(*m_Grid, m_ResultRows, 6, 7, true);
    m_ResultRows = 0;
}

// The grid's every column, in the look's style.
QSize CTypeIn::minimumSizeHint() const
{
    return {m_Grid->FullWidth(), kGridTop + kMinimumGridHeight};
}

void CTypeIn::MovePage(const QRect& rect)
{
    CBasicDlg::MovePage(rect);
    // The grid fills the page below the 50-pixel band that holds the 录入 button (y 10, height 30).
    m_Grid->setGeometry(0, kGridTop, rect.width(), rect.height() - kGridTop);
}

}  // namespace ostrevan
