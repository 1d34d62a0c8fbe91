#pragma once

// Greys the frame's cut, copy and paste commands (toolbar buttons and keys)
// by the rule the view's pop-up menu follows: a command is offered only
// when it would do something on the control that has the focus. Kept
// current as the focus, that control's selection and the clipboard change.

#include <utility>
#include <vector>

#include <QAction>
#include <QObject>

#include "focused_edit.h"

namespace ostrevan {

class EditCommandState : public QObject {
    Q_OBJECT
public:
    EditCommandState(std::vector<std::pair<QAction*, EditCommand>> commands, QObject* parent);

private:
    void Follow(QWidget* control);
    void Update();

    std::vector<std::pair<QAction*, EditCommand>> m_Commands;
    QMetaObject::Connection m_Selection;
};

}  // namespace ostrevan
