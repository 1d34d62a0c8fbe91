#pragma once

// The type-in page (比对): with 录入 on it lists the batch's notes and lets
// the operator type the serial numbers the machine could not read; with it
// off it shows, for each note of the next batches, which typed serial it
// matched.

#include "CBasicDlg.h"
#include "note_rows.h"

class QPushButton;

namespace ostrevan {

class CNoteGrid;
class FrameCore;

class CTypeIn : public CBasicDlg {
    Q_OBJECT
public:
    explicit CTypeIn(QWidget* parent = nullptr);

    void AttachFrame(FrameCore* frame) { m_Frame = frame; }

    void UpdatePage(int type, CMachineData& data) override;
    void MovePage(const QRect& rect) override;
    QSize minimumSizeHint() const override;
    void LoadSettings(const CONFIG_PATHS& paths) override;
    void ResetPage() override;

    CNoteGrid* Grid() const { return m_Grid; }
    QPushButton* EntryBox() const { return m_Entry; }
    int ResultRows() const { return m_ResultRows; }

private:
    void EntryClicked();
    void CellEdited(int row, int column);

    FrameCore* m_Frame = nullptr;
    CNoteGrid* m_Grid;
    QPushButton* m_Entry;
    NoteRows m_Rows;
    int m_ResultRows = 0;
};

}  // namespace ostrevan
