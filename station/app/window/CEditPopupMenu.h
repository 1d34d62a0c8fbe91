#pragma once

// The view's pop-up menu 编辑: cut, copy and paste on the control that had
// the keyboard focus when the menu was asked for; an entry that would
// change nothing there is greyed.

#include <utility>
#include <vector>

#include <QMenu>
#include <QPointer>

#include "focused_edit.h"

namespace ostrevan {

class CEditPopupMenu : public QMenu {
    Q_OBJECT
public:
    explicit CEditPopupMenu(QWidget* parent = nullptr);

    // Shows the menu at globalPos for the control that has the focus now.
    void ShowAt(const QPoint& globalPos);
    // The command's entry (57635, 57634 or 57637), nullptr for any other.
    QAction* CommandAction(int id) const;

private:
    std::vector<std::pair<QAction*, EditCommand>> m_Commands;
    QPointer<QWidget> m_Target;
};

}  // namespace ostrevan
